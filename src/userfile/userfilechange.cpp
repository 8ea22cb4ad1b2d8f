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
  // What this run changed is at the server before its locks go with the close.
  if (change.Hold && State().UserFileOnNetwork) SyncFailStop(change.File);
  if (!change.Hold) change.Hold.emplace();
  change.File.Close();
  change.Hold.reset();
}

}  // namespace korvelin
