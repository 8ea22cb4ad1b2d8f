#include "app/run.h"

#include <optional>

#include "app/setup/commandoptions.h"
#include "app/setup/config.h"
#include "app/setup/criteria.h"
#include "app/setup/filelocation.h"
#include "app/tasks/listing.h"
#include "app/tasks/login.h"
#include "app/tasks/oneuser.h"
#include "app/tasks/scriptlisting.h"
#include "app/tasks/setupcheck.h"
#include "calendar/calendar.h"
#include "core/failstop.h"
#include "core/report.h"
#include "core/runstate.h"
#include "userfile/autoreset.h"
#include "userfile/userfile.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

// The country's upper-case forms of the national characters, when the host
// has them for every one.
std::optional<UpperTable> CountryUpperTable(Platform& host) {
  UpperTable table{};
  for (unsigned c = kFirstNational; c <= kLastNational; ++c) {
    if (!host.CountryUpCase(static_cast<unsigned char>(c), table[c - kFirstNational])) {
      return std::nullopt;
    }
  }
  return table;
}

// The host is asked once, here; what it said is kept as data.
void StartUp(Platform& host) {
  InitUpperTable(CountryUpperTable(host));
  InitCalendar(host.Today());
}

// --check --as, and root's run in a protected directory: the rest of the
// run has the account's rights alone.
void TakeAccountRights() {
  RunState& state = State();
  int error = state.Keeper.Empty() ? Host().BecomeUser(state.Account.View())
                                   : Host().BecomeKeeper(state.Account.View());
  if (error == IoError::None) return;
  LineText text("Cannot take the rights of ");
  text.Append(state.Account);
  text.Append(error == IoError::FileNotFound ? ": no such account" : ": only root can");
  Fail(text, ExitCode::ParameterError);
}

// A user file kept by an account of its own: only that account, which the
// PAM hook runs the program as, reads or changes it. Root's runs take its
// rights first, so that what they make stays the account's; a user's own
// run changes nothing, and a user's check says what it can.
void GuardProtectedFile() {
  RunState& state = State();
  PathText userFile = state.UserFileName;
  FindFile(Host(), userFile);
  Protection guard = Host().ProtectionOf(userFile.View());
  if (!guard.Protected()) return;
  state.Keeper = PathText(guard.Account);
  if (guard.IsRoot) {
    state.Account = state.Keeper;
    TakeAccountRights();
  } else if (!guard.IsKeeper) {
    state.KeptFromCaller = true;
    if (state.Long == LongTask::Check) return;
    Fail(LineText("Protected: only logins change ")
             .Append(state.UserFileName)
             .Append(", with the rights of ")
             .Append(state.Keeper),
         IoError::AccessDenied);
  }
  Host().KeepFilesPrivate();
}

[[noreturn]] void RunLongTask() {
  RunState& state = State();
  switch (state.Long) {
    case LongTask::List:
    case LongTask::ListJson:
      // Errors would mix with the data: they go to standard error. A
      // listing makes no file: a missing one is an error.
      state.ErrorsToStandardError = true;
      if (!FindFile(Host(), state.UserFileName)) {
        Fail(LineText(state.UserFileName).Append(" not found"), IoError::FileNotFound);
      }
      ListForScripts(state.Long == LongTask::ListJson);
      break;
    case LongTask::Forget:
    case LongTask::ResetUser:
      ChangeOneUser(state.Long == LongTask::Forget);
      break;
    case LongTask::Check:
      if (!state.Account.Empty() && state.Keeper.Empty()) TakeAccountRights();
      EndRun(CheckSetUp());
    case LongTask::None:
      break;
  }
  EndRun(ExitCode::Nothing);
}

// The run's exit status where it gets to the end; every other end is EndRun's.
int Run() {
  RunState& state = State();
  InterpretCommandLine();
  GuardProtectedFile();
  if (state.Long != LongTask::None) RunLongTask();
  if (state.ResetMode) {
    CreateUserFile();
    return ExitCode::Nothing;
  }
  if (state.UserNameGiven) return RunLogin();
  LocateUserFile();
  if (state.ListMode) ListUsers();
  return ExitCode::Nothing;
}

}  // namespace

int RunProgram(Platform& host) {
  BeginRunState(host);
  int code = ExitCode::Nothing;
  try {
    StartUp(host);
    code = Run();
  } catch (const RunEnd& end) {
    code = end.Code;
  }
  // Output that could not be written is never reported as done, help and
  // version included: a write error left pending, or the last flush failing,
  // ends the run with its error number, unless it ended with one already.
  if (!State().RuntimeErrorShown) {
    try {
      FlushOutputFailStop();
    } catch (const RunEnd& end) {
      code = end.Code;
    }
  }
  host.CloseAll();
  return code;
}

}  // namespace korvelin
