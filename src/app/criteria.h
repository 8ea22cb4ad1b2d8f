#pragma once

#include "platform/platform.h"

namespace korvelin {

// Today lies within FirstDate ... LastDate, both inclusive.
bool InsideWindow();

// For AutoReset: finds and opens the news file, which stays open until the
// count is done; ends the run with 2 when it cannot be found.
void OpenNewsFile();
void CloseNewsFile();
// The news file is newer than the open user file: not older, at the file
// system's full precision. Asked under the write lock right before the file
// changes, and again after each write, which is redone after emptying the
// file if the answer is yes: so a run never leaves the user file as old as
// the news it has seen, and an equal time can only be a news file saved
// after the last write, in the same tick of the clock that stamps files
// (which gives different files within one tick the same time).
// A news file dated later than the moment it was stored counts from that
// moment, so that one dated ahead (by a machine whose clock is fast, an
// archive from a zone ahead) resets once rather than on every run until its
// date comes.
bool NewsIsNewer(FileId userFile);
// AutoReset on a run that counts nothing (today is outside the window):
// empties the user file when the news file is newer.
void ResetIfNewsChanged();

}  // namespace korvelin
