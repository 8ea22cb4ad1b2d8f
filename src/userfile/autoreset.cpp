#include "userfile/autoreset.h"

#include <algorithm>

#include "core/runstate.h"
#include "userfile/userfilechange.h"
#include "userfile/userfilelocks.h"

namespace korvelin {

std::int64_t NewsMoment(const OpenFile& news) {
  FileTimes times = Host().FileTime(news.Id());
  return std::min(times.Modified, times.Changed);
}

bool NewerThan(std::int64_t newsMoment, std::int64_t userFileModified) {
  return newsMoment != 0 && newsMoment > userFileModified;
}

bool NewsIsNewer(std::int64_t newsMoment, const OpenFile& userFile) {
  return NewerThan(newsMoment, Host().FileTime(userFile.Id()).Modified);
}

bool EmptyIfNewsIsNewer(UserFileChange& change, bool guardShared) {
  const OpenFile& file = change.File;
  std::int64_t moment = NewsMoment(*change.News);
  // Saved since this run last looked, that is while it wrote, and stamped no
  // later than its write: no other run can tell, so this one must act.
  bool savedMeanwhile = moment != 0 && moment > change.NewsSeenAt;
  if (moment != 0) change.NewsSeenAt = moment;
  if (!savedMeanwhile && !NewsIsNewer(moment, file)) return false;
  if (!change.Emptier) {
    // Emptying needs the guard to itself: let go, queue as an emptier, and
    // decide again, as another run may have emptied the file meanwhile.
    BecomeEmptier(file, guardShared);
    change.Emptier = true;
    std::int64_t now = NewsMoment(*change.News);
    if (now != 0) change.NewsSeenAt = now;
    bool stillMine = savedMeanwhile && now == moment;
    if (!stillMine && !NewsIsNewer(now, file)) return false;
  }
  EmptyLocked(change);
  return true;
}

void ResetIfNewsChanged(const OpenFile& news) {
  UserFileChange change(&news);
  LockForWriting(change.File);
  // Emptied again while the news is as new as the emptied file: a news file
  // saved meanwhile may carry the very time of the change.
  for (int round = 0; round < kMostResets; ++round) {
    if (!EmptyIfNewsIsNewer(change, false)) break;
  }
  FinishChange(change);
}

}  // namespace korvelin
