#include "app/commandoptions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/helpscreens.h"
#include "app/report.h"
#include "app/runstate.h"
#include "cmdline/commandline.h"
#include "util/encoding.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

// --help and --version count only as the whole command line, so that every
// other tail keeps the meaning it has always had (--help x is still an error).
void TakeLongRequest(std::string_view tail) {
  std::size_t first = tail.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  std::string_view request = tail.substr(first, tail.find_last_not_of(" \t") + 1 - first);
  if (request == "--help") ShowHelpAsked();
  if (request == "--version") ShowVersion();
}

// A name in code page 437 is upper-cased with the national letters. One that
// stayed UTF-8 (it has characters the code page lacks) is upper-cased letter
// by letter in Unicode, so that only names that differ in case alone become
// one, and is cut at a character boundary.
NameText UserNameOf(std::string_view name, bool utf8) {
  std::optional<std::u32string> chars = utf8 ? DecodeUtf8(name) : std::nullopt;
  if (!chars) return UpCaseText(PathText(name));
  for (char32_t& c : *chars) c = UpperCase(c);
  std::string upper = EncodeUtf8(*chars);
  return NameText(std::string_view(upper).substr(0, Utf8PrefixLength(upper, NameText::kCapacity)));
}

void TakeParameters(CommandLine& line, RunState& state, bool utf8) {
  while (line.NextParameter()) {
    if (state.UserNameGiven) Fail("Too many parameters", ExitCode::ParameterError);
    state.UserName = UserNameOf(line.Current()->Name, utf8);
    state.UserNameGiven = true;
  }
}

void TakeOptions(CommandLine& line, RunState& state) {
  while (line.NextOption()) {
    const PathText& name = line.Current()->Name;
    switch (name.Empty() ? '\0' : UpCase(name[0])) {
      case '?':
        ShowHelp();
        break;
      case 'I':
        ShowConfigHelp();
        break;
      case 'L':
        state.ListMode = true;
        break;
      case 'Q':
        state.QuietMode = true;
        break;
      case 'R':
        state.ResetMode = true;
        break;
      default:
        Fail(LineText("Unknown option: ").Append(name), ExitCode::ParameterError);
    }
  }
}

struct LongWord {
  std::string_view Text;
  bool Option;  // starts with --, and was not quoted
};

// A command line whose first word starts with -- is read as long options:
// --check [USER], --list [--json], --forget USER, --reset USER. Every other
// command line keeps the meaning it has always had.
bool TakeLongOptions(const HostText& tail, RunState& state) {
  CommandLine line(tail.Bytes, CharSet{'\t', ' '}, CharSet{'"', '\''}, CharSet{}, '\0');
  std::vector<LongWord> words;
  while (line.NextParameter()) {
    const CommandItem& item = *line.Current();
    words.push_back({item.Name.View(), !item.Quoted && item.Name.View().substr(0, 2) == "--"});
  }
  if (words.empty() || !words.front().Option) return false;
  std::vector<std::string_view> options;
  std::optional<std::string_view> user;
  for (const LongWord& word : words) {
    if (word.Option) {
      options.push_back(word.Text);
    } else if (user) {
      Fail("Too many parameters", ExitCode::ParameterError);
    } else {
      user = word.Text;
    }
  }
  auto has = [&](std::string_view name) {
    return std::find(options.begin(), options.end(), name) != options.end();
  };
  for (std::string_view option : options) {
    bool known = option == "--check" || option == "--list" || option == "--json" ||
                 option == "--forget" || option == "--reset";
    if (!known) Fail(LineText("Unknown option: ").Append(option), ExitCode::ParameterError);
  }
  if (has("--json") && !has("--list")) Fail("--json goes with --list", ExitCode::ParameterError);
  std::size_t tasks = has("--check") + has("--list") + has("--forget") + has("--reset");
  if (tasks != 1 || options.size() != tasks + has("--json")) {
    Fail("Give one of --check, --list, --forget, --reset", ExitCode::ParameterError);
  }
  if (has("--list")) {
    if (user) Fail("Cannot combine UserName with --list", ExitCode::ParameterError);
    state.Long = has("--json") ? LongTask::ListJson : LongTask::List;
  } else if (has("--check")) {
    state.Long = LongTask::Check;
  } else {
    if (!user) Fail("No UserName on command-line", ExitCode::ParameterError);
    state.Long = has("--forget") ? LongTask::Forget : LongTask::ResetUser;
  }
  if (user) {
    state.UserName = UserNameOf(*user, tail.Utf8);
    state.UserNameGiven = true;
  }
  return true;
}

void CheckConsistency(const RunState& state) {
  if (state.UserNameGiven && (state.ResetMode || state.ListMode)) {
    Fail("Cannot combine UserName with /R or /L", ExitCode::ParameterError);
  }
  if (!state.UserNameGiven) {
    if (state.ResetMode && state.ListMode) {
      Fail("/L & /R  makes not much sense", ExitCode::ParameterError);
    }
    if (!state.ResetMode && !state.ListMode) {
      Fail("No UserName on command-line", ExitCode::ParameterError);
    }
  }
}

}  // namespace

void InterpretCommandLine() {
  RunState& state = State();
  HostText tail = Host().CommandTail();
  TakeLongRequest(tail.Bytes);
  if (TakeLongOptions(tail, state)) return;
  CommandLine line(tail.Bytes);
  if (line.Count() == 0) ShowHelp();
  TakeParameters(line, state, tail.Utf8);
  TakeOptions(line, state);
  CheckConsistency(state);
}

}  // namespace korvelin
