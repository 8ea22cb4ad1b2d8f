#include "app/userfilechange.h"

#include "app/criteria.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/userfilelocks.h"

namespace korvelin {

UserFileChange::UserFileChange(const OpenFile* news)
    : File(State().UserFileName, OpenMode::ReadWrite, Links::Refuse), News(news) {
  State().DataFileMode = OpenMode::ReadWrite;
  UserFileOpened(File.Id());
}

void EmptyLocked(UserFileChange& change) {
  const PathText& fileName = State().UserFileName;
  if (!change.Hold) change.Hold.emplace();
  SeekFailStop(change.File.Id(), 0, fileName);
  TruncateFailStop(change.File.Id(), fileName);
}

void FinishChange(UserFileChange& change) {
  // What this run changed is at the server before its locks go with the close.
  if (change.Hold && State().UserFileOnNetwork)
    SyncFailStop(change.File.Id(), State().UserFileName);
  if (!change.Hold) change.Hold.emplace();
  change.File.Close();
  change.Hold.reset();
  State().DataFileMode = OpenMode::ReadOnly;
}

bool EmptyIfNewsIsNewer(UserFileChange& change, bool guardShared) {
  FileId file = change.File.Id();
  std::int64_t moment = NewsMoment(*change.News);
  // Saved since this run last looked, that is while it wrote, and stamped no
  // later than its write: no other run can tell, so this one must act.
  bool savedMeanwhile = moment != 0 && moment > change.NewsSeenAt;
  if (moment != 0) change.NewsSeenAt = moment;
  if (!savedMeanwhile && !NewsIsNewer(moment, file)) return false;
  if (!change.Emptier) {
    // Emptying needs the guard to itself: let go, queue as an emptier, and
    // decide again, as another run may have emptied the file meanwhile.
    UnlockUserFile(file, LockByte::Write);
    if (guardShared) UnlockUserFile(file, LockByte::Guard);
    LockForEmptying(file);
    change.Emptier = true;
    std::int64_t now = NewsMoment(*change.News);
    if (now != 0) change.NewsSeenAt = now;
    bool stillMine = savedMeanwhile && now == moment;
    if (!stillMine && !NewsIsNewer(now, file)) return false;
  }
  EmptyLocked(change);
  return true;
}

}  // namespace korvelin
