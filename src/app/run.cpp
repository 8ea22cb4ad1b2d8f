#include "app/run.h"

#include "app/commandoptions.h"
#include "app/config.h"
#include "app/criteria.h"
#include "app/listing.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"
#include "calendar/calendar.h"
#include "util/filelocation.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

void StartUp(Platform& host) {
  InitUpperTable(host);
  InitCalendar(host);
}

void LocateUserFile() {
  RunState& state = State();
  if (FindFile(Host(), state.UserFileName)) return;
  Report(LineText(state.UserFileName).Append(" not found"), -1);
  CreateMissingUserFile();
}

[[noreturn]] void Run() {
  RunState& state = State();
  InterpretCommandLine();
  state.DataFileMode = OpenMode::ReadOnly;
  if (state.ResetMode) {
    CreateUserFile();
    EndRun(ExitCode::Nothing);
  }
  LocateUserFile();
  if (state.UserNameGiven) {
    ReadConfig();
    // The reset is decided under the lock, right before the file changes.
    if (state.AutoReset) OpenNewsFile();
    if (!InsideWindow()) {
      if (state.AutoReset) ResetIfNewsChanged();
      EndRun(ExitCode::Nothing);
    }
    CountView();
    EndRun(state.MaxReached ? ExitCode::Nothing : ExitCode::ShowNews);
  }
  if (state.ListMode) ListUsers();
  EndRun(ExitCode::Nothing);
}

}  // namespace

int RunProgram(Platform& host) {
  BeginRunState(host);
  int code = ExitCode::Nothing;
  try {
    StartUp(host);
    Run();
  } catch (const RunEnd& end) {
    code = end.Code;
  }
  host.CloseAll();
  return code;
}

}  // namespace korvelin
