#pragma once
// AutoReset: the news file, and emptying the user file when the news is newer.

#include <cstdint>

#include "core/resources.h"
#include "platform/platform.h"
#include "userfile/userfilechange.h"

namespace korvelin {

// A news file saved while a run changes the user file may get the very time
// of that change: the run then empties the file again, a few times at most.
constexpr int kMostResets = 3;

// The moment the news file counts from: its time, but no later than the
// moment it was stored, so that one dated ahead (by a machine whose clock is
// fast, an archive from a zone ahead) resets once rather than on every run
// until its date comes. 0 when unknown.
std::int64_t NewsMoment(const OpenFile& news);
// The news is newer than the open user file: strictly later, at the file
// system's full precision. An equal time is not newer: on file systems that
// keep whole seconds (or two), every login in the second of a save has the
// save's time, and each would empty the file again. A save in the very tick
// of a run's write is caught by that run (see EmptyIfNewsIsNewer). An
// unknown news time is never newer.
bool NewsIsNewer(std::int64_t newsMoment, const OpenFile& userFile);
// The comparison itself, for a run that read the user file's time earlier.
bool NewerThan(std::int64_t newsMoment, std::int64_t userFileModified);
// Before the write lock, for a counting run that holds the guard shared:
// when the news is newer than the file, lets the guard go and queues as an
// emptier at once. Otherwise every such run would hold the guard through a
// turn of the write lock only to find the same, while the first emptier
// waits for them all with the file unchanged (20 logins right after a save,
// at a busy SMB server: 10 of them ended 33). It leaves the queue when
// another run empties the file, and the look under the write lock decides.
void QueueIfNewsIsNewer(UserFileChange& change);
// With the write lock held (and the guard shared, when the change says so): when
// the news file is newer, or was saved since this run last looked, takes the
// file for emptying unless this run already has, and empties it. True when
// it did. Asked right before a run changes the file, and again after each
// of its writes, which the run then redoes in the emptied file: so a save
// while a run writes is never lost, and no run leaves the user file as old
// as the news it has seen.
bool EmptyIfNewsIsNewer(UserFileChange& change);
// AutoReset on a run that counts nothing (today is outside the window):
// empties the user file when the news file is newer.
void ResetIfNewsChanged(const OpenFile& news);

}  // namespace korvelin
