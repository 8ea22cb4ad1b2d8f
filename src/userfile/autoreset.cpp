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

void QueueIfNewsIsNewer(UserFileChange& change) {
  std::int64_t moment = NewsMoment(*change.News);
  if (change.Emptier || !NewsIsNewer(moment, change.File)) return;
  change.Emptier = QueueAsEmptier(change, false, moment);
}

bool EmptyIfNewsIsNewer(UserFileChange& change) {
  const OpenFile& file = change.File;
  std::int64_t moment = NewsMoment(*change.News);
  // Saved since this run last looked, that is while it wrote, and stamped no
  // later than its write: no other run can tell, so this one must act.
  bool savedMeanwhile = moment != 0 && moment > change.NewsSeenAt;
  if (moment != 0) change.NewsSeenAt = moment;
  if (!savedMeanwhile && !NewsIsNewer(moment, file)) return false;
  // Emptying needs the guard to itself: let go, queue as an emptier, and
  // decide again, as another run may have emptied the file meanwhile.
  // Unless only this run can tell that the news is new, it leaves the queue
  // once the file's time shows that another run did, and takes the write
  // lock again; but only once, so that differing answers about the file's
  // time cannot keep it from ever waiting its turn.
  std::int64_t leaveFrom = savedMeanwhile ? 0 : moment;
  while (!change.Emptier) {
    change.Emptier = QueueAsEmptier(change, true, leaveFrom);
    leaveFrom = 0;
    if (!change.Emptier) LockForWriting(file);
    std::int64_t now = NewsMoment(*change.News);
    if (now != 0) change.NewsSeenAt = now;
    bool stillMine = savedMeanwhile && now == moment;
    if (!stillMine && !NewsIsNewer(now, file)) return false;
    moment = now;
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
    if (!EmptyIfNewsIsNewer(change)) break;
  }
  FinishChange(change);
}

}  // namespace korvelin
