#include "app/login.h"

#include <optional>

#include "app/autoreset.h"
#include "app/config.h"
#include "app/criteria.h"
#include "app/filelocation.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"

namespace korvelin {

void LocateUserFile() {
  RunState& state = State();
  if (FindFile(Host(), state.UserFileName)) return;
  Inform(LineText(state.UserFileName).Append(" not found"));
  CreateMissingUserFile();
}

void RunLogin() {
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
  if (!inside) EndRun(ExitCode::Nothing);
  EndRun(state.MaxReached ? ExitCode::Nothing : ExitCode::ShowNews);
}

}  // namespace korvelin
