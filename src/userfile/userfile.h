#pragma once
// Creating the UserDataFile and counting a view in it (its records:
// userrecord.h). Runs share the file through the locks of userfilelocks.h.
// A counting run scans without the write lock, holding the guard shared so
// that nobody empties the file under it, then takes the write lock only to
// check what its scan found and to write: the write lock is held for a time
// that does not grow with the file.

#include <cstdint>

#include "core/resources.h"
#include "userfile/userrecord.h"

namespace korvelin {
// Writes a record over the one at an offset, with the write lock held; one
// cut short is undone (original put back) before the run ends with 101.
void OverwriteRecord(const OpenFile& file, std::uint64_t at, const RecordBytes& bytes,
                     const RecordBytes& original);

// Creates the file named by UserFileName, or empties it (/R); exit 12 when
// it cannot be created.
void CreateUserFile();
// Creates the missing file named by UserFileName, unless another run has
// made it in the meantime: then that file is used as it is. Exit 12 when it
// cannot be created.
void CreateMissingUserFile();
// Counts one view of UserName, appending the user when new; with the news
// file of AutoReset, empties the file first when the news is newer,
// deciding that under the write lock right before the count.
void CountView(const OpenFile* news);

}  // namespace korvelin
