#pragma once

namespace korvelin {

// Today lies within FirstDate ... LastDate, both inclusive.
bool InsideWindow();
// Empties the UserDataFile when the news file is newer; ends the run with 2
// when the news file cannot be found.
void ResetIfNewsChanged();

}  // namespace korvelin
