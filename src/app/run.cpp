#include "app/run.h"

#include <optional>

#include "app/autoreset.h"
#include "app/commandoptions.h"
#include "app/config.h"
#include "app/criteria.h"
#include "app/failstop.h"
#include "app/filelocation.h"
#include "app/listing.h"
#include "app/oneuser.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/scriptlisting.h"
#include "app/setupcheck.h"
#include "app/userfile.h"
#include "calendar/calendar.h"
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

void LocateUserFile() {
  RunState& state = State();
  if (FindFile(Host(), state.UserFileName)) return;
  Inform(LineText(state.UserFileName).Append(" not found"));
  CreateMissingUserFile();
}

[[noreturn]] void RunLongTask() {
  RunState& state = State();
  switch (state.Long) {
    case LongTask::List:
    case LongTask::ListJson:
      // Message lines would mix with the data: a script reads the exit code.
      state.QuietMode = true;
      LocateUserFile();
      ListForScripts(state.Long == LongTask::ListJson);
      break;
    case LongTask::Forget:
    case LongTask::ResetUser:
      ChangeOneUser(state.Long == LongTask::Forget);
      break;
    case LongTask::Check:
      EndRun(CheckSetUp());
    case LongTask::None:
      break;
  }
  EndRun(ExitCode::Nothing);
}

[[noreturn]] void Run() {
  RunState& state = State();
  InterpretCommandLine();
  if (state.Long != LongTask::None) RunLongTask();
  if (state.ResetMode) {
    CreateUserFile();
    EndRun(ExitCode::Nothing);
  }
  LocateUserFile();
  if (state.UserNameGiven) {
    ReadConfig();
    // The reset is decided under the lock, right before the file changes.
    std::optional<OpenFile> news;
    if (state.AutoReset) news.emplace(OpenNewsFile());
    // Outside the window nothing is counted, but the automatic reset still
    // happens.
    bool inside = InsideWindow();
    if (inside) {
      CountView(news ? &*news : nullptr);
    } else if (news) {
      ResetIfNewsChanged(*news);
    }
    if (news) news->Close();
    if (!inside) EndRun(ExitCode::Nothing);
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
