#include "userfile/userfilechange.h"

#include <utility>

#include "core/failstop.h"
#include "core/runstate.h"
#include "userfile/userfilelocks.h"

namespace korvelin {

UserFileChange::UserFileChange(const OpenFile* news)
    : File(State().UserFileName, OpenMode::ReadWrite, Links::Refuse), News(news) {
  UserFileOpened(File);
}

bool QueueAsEmptier(UserFileChange& change, bool writeHeld, std::int64_t leaveFrom) {
  bool guardShared = std::exchange(change.GuardShared, false);
  if (!State().UserFileOnNetwork) {
    return BecomeEmptier(change.File, {writeHeld, guardShared, change.Slot}, leaveFrom);
  }
  // On a share it lets go by opening the file anew, its slot too. Samba
  // keeps each lock also as a POSIX lock on its own descriptor of the file,
  // and an unlock while another handle of the same server process holds
  // that byte leaves this handle's POSIX lock in force, until it closes: a
  // login queued as an emptier kept the guard from the emptier ahead of it,
  // which held the turnstile it waited for, until one of them ended 33.
  if (change.Hold) SyncFailStop(change.File);
  change.File.Reopen(OpenMode::ReadWrite, Links::Refuse);
  UserFileOpened(change.File);
  return LockForEmptying(change.File, leaveFrom);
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
