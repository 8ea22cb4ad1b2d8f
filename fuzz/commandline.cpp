// Command tails, tokenized and checked against the tail itself: the items
// are the tail's tokens in order, each read back from its name and kind.
//
// Input: the tail. An input of at least 8 bytes that starts with a NUL
// instead brings its own syntax: bytes 1-2 separate, 3-4 quote, 5-6 start
// options, 7 splits values; the tail follows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/commandline.h"
#include "fuzzcheck.h"

namespace {

using korvelin::CharSet;
using korvelin::CommandItem;
using korvelin::CommandLine;
using korvelin::fuzz::Check;

constexpr std::size_t kTailCapacity = 127;
constexpr std::size_t kSyntaxBytes = 8;

struct Syntax {
  std::string Separators = "\t ";
  std::string Quotes = "\"'";
  std::string Prefixes = "-/";
  char ValueSeparator = '=';
};

bool In(const std::string& set, char c) {
  return set.find(c) != std::string::npos;
}

CharSet SetOf(const std::string& members) {
  CharSet set;
  for (char c : members) set.Add(c);
  return set;
}

std::string Doubled(std::string_view text, char quote) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == quote) doubled += c;
  }
  return doubled;
}

std::vector<CommandItem> Walk(CommandLine& line, bool options) {
  std::vector<CommandItem> items;
  while (options ? line.NextOption() : line.NextParameter()) {
    const CommandItem* item = line.Current();
    Check(item != nullptr, "a walk step succeeded without a current item");
    Check(item->IsOption == options, "a walk returned an item of the other kind");
    items.push_back(*item);
  }
  Check(line.Current() == nullptr, "an item is still current after the walk ended");
  return items;
}

bool SameItems(const std::vector<CommandItem>& a, const std::vector<CommandItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name.View() != b[i].Name.View() || a[i].IsOption != b[i].IsOption ||
        a[i].Quoted != b[i].Quoted) {
      return false;
    }
  }
  return true;
}

// Where the token at pos ends: an unquoted one before the next separator, a
// quoted one after its first closing quote that is not doubled (or at the end).
std::size_t TokenEnd(std::string_view tail, std::size_t pos, const Syntax& syntax) {
  const char first = tail[pos];
  if (!In(syntax.Quotes, first)) {
    while (pos < tail.size() && !In(syntax.Separators, tail[pos])) ++pos;
    return pos;
  }
  for (std::size_t from = pos + 1;;) {
    const std::size_t close = tail.find(first, from);
    if (close == std::string_view::npos) return tail.size();
    if (close + 1 == tail.size() || tail[close + 1] != first) return close + 1;
    from = close + 2;
  }
}

// Whether the token comes back from what the item made of it: the prefix, or
// the quotes (doubled inside) around the name, and then the token's end, its
// closing quote or the value separator, after which nothing is kept.
void CheckItem(const CommandItem& item, std::string_view token, const Syntax& syntax) {
  const char first = token.front();
  const bool quotedToken = In(syntax.Quotes, first);
  Check(item.IsOption == In(syntax.Prefixes, first), "IsOption disagrees with the first character");
  Check(item.Quoted == (quotedToken && !item.IsOption), "Quoted disagrees with the token");
  Check(item.Name.View().find(syntax.ValueSeparator) == std::string_view::npos,
        "the name still holds the value separator");

  std::string name(item.Name.View());
  std::string head;
  if (item.IsOption) {
    head = first + name;
  } else if (quotedToken) {
    head = first + Doubled(name, first);
  } else {
    head = name;
  }
  const bool begins = token.substr(0, head.size()) == head;
  std::string_view rest = begins ? token.substr(head.size()) : std::string_view();
  const bool ends = rest.empty() || rest.front() == syntax.ValueSeparator ||
                    (item.Quoted && rest.size() == 1 && rest.front() == first);
  Check(begins && ends, "the name does not give the token back");
}

// Walks the tail as typed and finds each token, in order, among the items of
// its kind; the kind follows from the token's first character.
void CheckTokens(std::string_view tail, const std::vector<CommandItem>& parameters,
                 const std::vector<CommandItem>& options, const Syntax& syntax) {
  std::size_t pos = 0;
  std::size_t nextParameter = 0;
  std::size_t nextOption = 0;
  for (;;) {
    while (pos < tail.size() && In(syntax.Separators, tail[pos])) ++pos;
    if (pos == tail.size()) break;
    const bool option = In(syntax.Prefixes, tail[pos]);
    const std::vector<CommandItem>& items = option ? options : parameters;
    std::size_t& next = option ? nextOption : nextParameter;
    Check(next < items.size(), "a token of the tail is missing from the items");
    const std::size_t end = TokenEnd(tail, pos, syntax);
    CheckItem(items[next++], tail.substr(pos, end - pos), syntax);
    pos = end;
  }
  Check(nextParameter == parameters.size() && nextOption == options.size(),
        "items that are not tokens of the tail");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Syntax syntax;
  bool ownSyntax = size >= kSyntaxBytes && input[0] == '\0';
  if (ownSyntax) {
    syntax.Separators = std::string(input.substr(1, 2));
    syntax.Quotes = std::string(input.substr(3, 2));
    syntax.Prefixes = std::string(input.substr(5, 2));
    syntax.ValueSeparator = input[7];
    input.remove_prefix(kSyntaxBytes);
  }

  CommandLine line = ownSyntax ? CommandLine(input, SetOf(syntax.Separators), SetOf(syntax.Quotes),
                                             SetOf(syntax.Prefixes), syntax.ValueSeparator)
                               : CommandLine(input);
  Check(line.Current() == nullptr, "an item is current before any walk");
  std::vector<CommandItem> parameters = Walk(line, false);
  std::vector<CommandItem> options = Walk(line, true);
  Check(static_cast<std::size_t>(line.Count()) == parameters.size() + options.size(),
        "Count() differs from the items the two walks visit");
  Check(SameItems(Walk(line, false), parameters), "a second walk visits other parameters");
  Check(SameItems(Walk(line, true), options), "a second walk visits other options");

  // The host hands over at most this much of the command line.
  CheckTokens(input.substr(0, kTailCapacity), parameters, options, syntax);
  return 0;
}
