#include "app/commandoptions.h"

#include "app/helpscreens.h"
#include "app/report.h"
#include "app/runstate.h"
#include "cmdline/commandline.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

void TakeParameters(CommandLine& line, RunState& state) {
  while (line.NextParameter()) {
    if (state.UserNameGiven) Report("Too many parameters", ExitCode::ParameterError);
    state.UserName = UpCaseText(line.Current()->Name);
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
        Report(LineText("Unknown option: ").Append(name), ExitCode::ParameterError);
    }
  }
}

void CheckConsistency(const RunState& state) {
  if (state.UserNameGiven && (state.ResetMode || state.ListMode)) {
    Report("Cannot combine UserName with /R or /L", ExitCode::ParameterError);
  }
  if (!state.UserNameGiven) {
    if (state.ResetMode && state.ListMode) {
      Report("/L & /R  makes not much sense", ExitCode::ParameterError);
    }
    if (!state.ResetMode && !state.ListMode) {
      Report("No UserName on command-line", ExitCode::ParameterError);
    }
  }
}

}  // namespace

void InterpretCommandLine() {
  RunState& state = State();
  CommandLine line(Host().CommandTail());
  if (line.Count() == 0) ShowHelp();
  TakeParameters(line, state);
  TakeOptions(line, state);
  CheckConsistency(state);
}

}  // namespace korvelin
