#pragma once

namespace korvelin {

// Reads "Korvelin.ini" (found by the file search) into the run state. A
// missing file keeps the defaults; a line it cannot use ends the run with 11.
void ReadConfig();

}  // namespace korvelin
