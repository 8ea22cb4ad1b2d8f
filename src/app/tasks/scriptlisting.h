#pragma once

namespace korvelin {

// --list: the user file for scripts, in UTF-8, one record a line, the name
// as stored and the views separated by a tab, every control or format
// character of a name escaped; with json, the same as a JSON array. Read
// and written as /L is: every file operation and every write is fail-stop.
void ListForScripts(bool json);

}  // namespace korvelin
