#include "app/setup/commandoptions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/setup/helpscreens.h"
#include "cmdline/commandline.h"
#include "core/report.h"
#include "core/runstate.h"
#include "util/encoding.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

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

// The name in a word, as a login takes it: the part before any =.
std::string_view NamePart(std::string_view word) {
  return word.substr(0, word.find('='));
}

// A command line whose first word starts with -- is read as long options:
// --check [--as] [USER], --list [--json], --forget USER, --reset USER, and
// --help and --version, which win over the rest of the line wherever they
// stand. --check, --forget and --reset also take the user as
// --forget=USER. Every other command line keeps the meaning it has always
// had.
bool TakeLongOptions(const HostText& tail, RunState& state) {
  CommandLine line(tail.Bytes, CharSet{'\t', ' '}, CharSet{'"', '\''}, CharSet{}, '\0');
  std::vector<LongWord> words;
  while (line.NextParameter()) {
    const CommandItem& item = *line.Current();
    words.push_back({item.Name.View(), !item.Quoted && item.Name.View().substr(0, 2) == "--"});
  }
  if (words.empty() || !words.front().Option) return false;
  state.LongOptions = true;
  for (const LongWord& word : words) {
    if (!word.Option) continue;
    if (word.Text == "--help") ShowHelpAsked();
    if (word.Text == "--version") ShowVersion();
  }
  std::vector<std::string_view> options;
  std::optional<std::string_view> user;
  auto takeUser = [&](std::string_view text) {
    if (user) Fail("Too many parameters", ExitCode::ParameterError);
    user = text;
  };
  for (const LongWord& word : words) {
    if (!word.Option) {
      takeUser(word.Text);
      continue;
    }
    std::size_t equals = word.Text.find('=');
    std::string_view option = word.Text.substr(0, equals);
    bool takesUser =
        option == "--check" || option == "--forget" || option == "--reset" || option == "--as";
    bool known = takesUser || option == "--list" || option == "--json";
    if (!known || (equals != std::string_view::npos && !takesUser)) {
      Fail(LineText("Unknown option: ").Append(word.Text), ExitCode::ParameterError);
    }
    options.push_back(option);
    if (equals != std::string_view::npos) takeUser(word.Text.substr(equals + 1));
  }
  auto has = [&](std::string_view name) {
    return std::find(options.begin(), options.end(), name) != options.end();
  };
  if (has("--json") && !has("--list")) Fail("--json goes with --list", ExitCode::ParameterError);
  if (has("--as") && !has("--check")) Fail("--as goes with --check", ExitCode::ParameterError);
  std::size_t tasks = has("--check") + has("--list") + has("--forget") + has("--reset");
  if (tasks != 1 || options.size() != tasks + has("--json") + has("--as")) {
    Fail("Give one of --check, --list, --forget, --reset", ExitCode::ParameterError);
  }
  if (has("--list")) {
    if (user) Fail("Cannot combine UserName with --list", ExitCode::ParameterError);
    state.Long = has("--json") ? LongTask::ListJson : LongTask::List;
  } else if (has("--check")) {
    if (has("--as") && !user) Fail("--as needs a user name", ExitCode::ParameterError);
    state.Long = LongTask::Check;
  } else {
    if (!user) Fail("No UserName on command-line", ExitCode::ParameterError);
    state.Long = has("--forget") ? LongTask::Forget : LongTask::ResetUser;
  }
  if (user) {
    // Cut at = as the login cuts it, so that every mode means the same user.
    state.UserName = UserNameOf(NamePart(*user), tail.Utf8);
    state.UserNameGiven = true;
    if (has("--as")) state.Account = PathText(NamePart(*user));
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
  if (TakeLongOptions(tail, state)) return;
  CommandLine line(tail.Bytes);
  if (line.Count() == 0) ShowHelp();
  TakeParameters(line, state, tail.Utf8);
  TakeOptions(line, state);
  CheckConsistency(state);
}

}  // namespace korvelin
