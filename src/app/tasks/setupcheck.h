#pragma once

namespace korvelin {

// --check [USER]: a dry run that writes nothing (no count, no hint, no file
// made, no reset) and says in UTF-8 what a login of USER would do and why:
// where each file was found, the settings and the lines they came from,
// each mistake of Korvelin.ini with its reason, today against the window,
// AutoReset's times, and the user file and USER's record. Returns the exit
// code that login would end with.
int CheckSetUp();

}  // namespace korvelin
