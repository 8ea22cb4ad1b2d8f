#pragma once

#include <cstdint>

#include "app/guards.h"
#include "platform/platform.h"

namespace korvelin {

// Today lies within FirstDate ... LastDate, both inclusive.
bool InsideWindow();

// For AutoReset: finds and opens the news file, which stays open until the
// count is done; ends the run with 2 when it cannot be found.
OpenFile OpenNewsFile();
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
bool NewsIsNewer(std::int64_t newsMoment, FileId userFile);
// AutoReset on a run that counts nothing (today is outside the window):
// empties the user file when the news file is newer.
void ResetIfNewsChanged(const OpenFile& news);

}  // namespace korvelin
