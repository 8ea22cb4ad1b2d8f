#include "app/criteria.h"

#include <algorithm>
#include <cstdint>

#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"
#include "calendar/calendar.h"
#include "util/filelocation.h"

namespace korvelin {

bool InsideWindow() {
  std::int32_t today = TodayNumber(Host());
  return !(today > State().LastDate || today < State().FirstDate);
}

void OpenNewsFile() {
  RunState& state = State();
  if (!FindFile(Host(), state.NewsFileName)) {
    LineText text("NewsFile: ");
    Report(text.Append(state.NewsFileName).Append(" not found"), ExitCode::NewsFileMissing);
  }
  state.NewsFile = OpenFailStop(state.NewsFileName, OpenMode::ReadOnly, Links::Follow);
}

void CloseNewsFile() {
  RunState& state = State();
  if (state.NewsFile == kNoFile) return;
  FileId file = state.NewsFile;
  state.NewsFile = kNoFile;
  CloseFailStop(file, state.NewsFileName);
}

bool NewsIsNewer(FileId userFile) {
  FileTimes news = Host().FileTime(State().NewsFile);
  FileTimes users = Host().FileTime(userFile);
  return std::min(news.Modified, news.Changed) > users.Modified;
}

void ResetIfNewsChanged() {
  FileId file = OpenUserFileForChange();
  LockUserFile(file, LockByte::Write, LockKind::Exclusive);
  if (NewsIsNewer(file)) {
    // Emptying needs every lock; another run may have emptied the file by
    // the time this one has them.
    UnlockUserFile(file, LockByte::Write);
    LockForEmptying(file);
    if (NewsIsNewer(file)) EmptyLocked(file);
  }
  CloseAfterChange(file);
  CloseNewsFile();
}

}  // namespace korvelin
