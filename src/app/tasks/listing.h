#pragma once

namespace korvelin {

// Prints the UserDataFile as a table of names and view counts; every file
// operation and every line end is fail-stop.
void ListUsers();

}  // namespace korvelin
