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

std::int64_t NewsMoment() {
  FileTimes news = Host().FileTime(State().NewsFile);
  return std::min(news.Modified, news.Changed);
}

bool NewsIsNewer(std::int64_t newsMoment, FileId userFile) {
  return newsMoment != 0 && newsMoment >= Host().FileTime(userFile).Modified;
}

void ResetIfNewsChanged() {
  FileId file = OpenUserFileForChange();
  LockUserFile(file, LockByte::Write, LockKind::Exclusive);
  // Emptied again while the news is as new as the emptied file: a news file
  // saved meanwhile may carry the very time of the change.
  bool emptier = false;
  for (int round = 0; round < kMostResets; ++round) {
    if (!EmptyIfNewsIsNewer(file, false, emptier)) break;
  }
  CloseAfterChange(file);
  CloseNewsFile();
}

}  // namespace korvelin
