#include "userfile/userfilechange.h"

#include "core/failstop.h"
#include "core/runstate.h"
#include "userfile/userfilelocks.h"

namespace korvelin {

UserFileChange::UserFileChange(const OpenFile* news)
    : File(State().UserFileName, OpenMode::ReadWrite, Links::Refuse), News(news) {
  UserFileOpened(File);
}

void EmptyLocked(UserFileChange& change) {
  if (!change.Hold) change.Hold.emplace();
  SeekFailStop(change.File, 0);
  TruncateFailStop(change.File);
}

void FinishChange(UserFileChange& change) {
  // What this run changed is at the server before its locks go.
  if (change.Hold && State().UserFileOnNetwork) SyncFailStop(change.File);
  if (!change.Hold) change.Hold.emplace();
  // The write lock goes before the close: at a busy SMB server a close took
  // over a second (logins held the write lock 1.5 to 6 s), and the next run
  // writes meanwhile. The rest go with the close.
  if (State().UserFileOnNetwork) UnlockFailStop(change.File, LockByte::Write);
  change.File.Close();
  change.Hold.reset();
}

}  // namespace korvelin
