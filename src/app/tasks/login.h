#pragma once
// The run of a login: find or make the user file, read Korvelin.ini, the
// automatic reset, the window, and the count. --check runs the very same
// stages on a host that keeps every change in memory, so that the dry run
// and the login cannot decide differently.

namespace korvelin {

// Finds the user file, or makes it in the current directory.
void LocateUserFile();
// The login of UserName: its exit status, where it gets to the end. The run
// every user makes ends without an exception: on a small machine the unwind
// cost a login over a millisecond.
int RunLogin();

}  // namespace korvelin
