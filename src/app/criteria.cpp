#include "app/criteria.h"

#include <algorithm>

#include "app/filelocation.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"
#include "app/userfilechange.h"
#include "app/userfilelocks.h"
#include "calendar/calendar.h"

namespace korvelin {

bool InsideWindow() {
  std::int32_t today = DayNumber(Host().Today());
  return !(today > State().LastDate || today < State().FirstDate);
}

OpenFile OpenNewsFile() {
  RunState& state = State();
  if (!FindFile(Host(), state.NewsFileName)) {
    LineText text("NewsFile: ");
    Fail(text.Append(state.NewsFileName).Append(" not found"), ExitCode::NewsFileMissing);
  }
  return OpenFile(state.NewsFileName, OpenMode::ReadOnly, Links::Follow);
}

std::int64_t NewsMoment(const OpenFile& news) {
  FileTimes times = Host().FileTime(news.Id());
  return std::min(times.Modified, times.Changed);
}

bool NewsIsNewer(std::int64_t newsMoment, FileId userFile) {
  return newsMoment != 0 && newsMoment > Host().FileTime(userFile).Modified;
}

void ResetIfNewsChanged(const OpenFile& news) {
  UserFileChange change(&news);
  LockUserFile(change.File.Id(), LockByte::Write, LockKind::Exclusive);
  // Emptied again while the news is as new as the emptied file: a news file
  // saved meanwhile may carry the very time of the change.
  for (int round = 0; round < kMostResets; ++round) {
    if (!EmptyIfNewsIsNewer(change, false)) break;
  }
  FinishChange(change);
}

}  // namespace korvelin
