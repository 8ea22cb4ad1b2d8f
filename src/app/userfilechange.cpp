#include "app/userfilechange.h"

#include "app/failstop.h"
#include "app/runstate.h"
#include "app/userfilelocks.h"

namespace korvelin {

UserFileChange::UserFileChange(const OpenFile* news)
    : File(State().UserFileName, OpenMode::ReadWrite, Links::Refuse), News(news) {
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
}

}  // namespace korvelin
