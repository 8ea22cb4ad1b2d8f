#pragma once

#include "platform/platform.h"

namespace korvelin {

// Today lies within FirstDate ... LastDate, both inclusive.
bool InsideWindow();

// For AutoReset: finds and opens the news file, which stays open until the
// count is done; ends the run with 2 when it cannot be found.
void OpenNewsFile();
void CloseNewsFile();
// The news file is newer than the open user file. Taken under the write
// lock, right before the file is changed. Instants are compared at full
// precision, and equal is not newer; a news file dated later than the moment
// it was stored counts from that moment, so that a file dated ahead (from a
// machine whose clock is fast, an archive from a zone ahead) resets once
// rather than on every run until its date comes.
bool NewsIsNewer(FileId userFile);
// AutoReset on a run that counts nothing (today is outside the window):
// empties the user file when the news file is newer.
void ResetIfNewsChanged();

}  // namespace korvelin
