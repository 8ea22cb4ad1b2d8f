// Command tails, tokenized and checked against the tail itself: the items
// are the tail's tokens in order, each read back from its name and value.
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

bool SameRaws(const std::vector<CommandItem>& a, const std::vector<CommandItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Raw.View() != b[i].Raw.View()) return false;
  }
  return true;
}

// Whether the token as typed comes back from what the item made of it: the
// prefix or the quotes (doubled inside) around the name and the value.
void CheckItem(const CommandItem& item, const Syntax& syntax) {
  std::string_view raw = item.Raw.View();
  Check(!raw.empty(), "an item with an empty token");
  const char first = raw.front();
  const bool quotedToken = In(syntax.Quotes, first);
  Check(item.IsOption == In(syntax.Prefixes, first), "IsOption disagrees with the first character");
  Check(item.Quoted == (quotedToken && !item.IsOption), "Quoted disagrees with the token");
  Check(item.Name.View().find(syntax.ValueSeparator) == std::string_view::npos,
        "the name still holds the value separator");
  if (!quotedToken) {
    for (char c : raw) Check(!In(syntax.Separators, c), "an unquoted token holds a separator");
  }

  // An empty value leaves open whether the separator was typed.
  std::string name(item.Name.View());
  std::vector<std::string> bodies;
  if (item.Value.Empty()) {
    bodies = {name, name + syntax.ValueSeparator};
  } else {
    bodies = {name + syntax.ValueSeparator + std::string(item.Value.View())};
  }
  bool matched = false;
  for (const std::string& body : bodies) {
    if (item.IsOption) {
      matched = matched || raw.substr(1) == body;
    } else if (quotedToken) {
      std::string open = first + Doubled(body, first);
      matched = matched || raw == open || raw == open + first;
    } else {
      matched = matched || raw == body;
    }
  }
  Check(matched, "name and value do not give the token back");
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
    const char first = tail[pos];
    const bool option = In(syntax.Prefixes, first);
    const std::vector<CommandItem>& items = option ? options : parameters;
    std::size_t& next = option ? nextOption : nextParameter;
    Check(next < items.size(), "a token of the tail is missing from the items");
    std::string_view raw = items[next++].Raw.View();
    Check(tail.substr(pos, raw.size()) == raw, "an item is not the next token of the tail");
    pos += raw.size();
    if (pos == tail.size()) continue;
    if (In(syntax.Quotes, first)) {
      // Only a closing quote that is not doubled ends a quoted token early.
      Check(raw.size() >= 2 && raw.back() == first && tail[pos] != first,
            "a quoted token ended before its closing quote");
    } else {
      Check(In(syntax.Separators, tail[pos]), "an unquoted token ended before a separator");
    }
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
  Check(SameRaws(Walk(line, false), parameters), "a second walk visits other parameters");
  Check(SameRaws(Walk(line, true), options), "a second walk visits other options");

  for (const CommandItem& item : parameters) CheckItem(item, syntax);
  for (const CommandItem& item : options) CheckItem(item, syntax);
  // The host hands over at most this much of the command line.
  CheckTokens(input.substr(0, kTailCapacity), parameters, options, syntax);
  return 0;
}
