#include "app/tasks/login.h"

#include <optional>

#include "app/setup/config.h"
#include "app/setup/criteria.h"
#include "app/setup/filelocation.h"
#include "core/report.h"
#include "core/runstate.h"
#include "userfile/autoreset.h"
#include "userfile/userfile.h"

namespace korvelin {
namespace {

// For AutoReset: finds and opens the news file, which stays open until the
// count is done; ends the run with 2 when it cannot be found.
OpenFile OpenNewsFile() {
  RunState& state = State();
  if (!FindFile(Host(), state.NewsFileName)) {
    LineText text("NewsFile: ");
    Fail(text.Append(state.NewsFileName).Append(" not found"), ExitCode::NewsFileMissing);
  }
  return OpenFile(state.NewsFileName, OpenMode::ReadOnly, Links::Follow);
}

}  // namespace

void LocateUserFile() {
  RunState& state = State();
  if (FindFile(Host(), state.UserFileName)) return;
  Inform(LineText(state.UserFileName).Append(" not found"));
  CreateMissingUserFile();
}

int RunLogin() {
  RunState& state = State();
  LocateUserFile();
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
  if (!inside) return ExitCode::Nothing;
  return state.MaxReached ? ExitCode::Nothing : ExitCode::ShowNews;
}

}  // namespace korvelin
