#pragma once
// The run of a login: find or make the user file, read Korvelin.ini, the
// automatic reset, the window, and the count. --check runs the very same
// stages on a host that keeps every change in memory, so that the dry run
// and the login cannot decide differently.

namespace korvelin {

// Finds the user file, or makes it in the current directory.
void LocateUserFile();
// The login of UserName, to its exit status.
[[noreturn]] void RunLogin();

}  // namespace korvelin
