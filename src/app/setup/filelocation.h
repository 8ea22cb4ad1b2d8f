#pragma once
// Finding the program's files: as named, then beside the program, then in
// each directory of PATH.

#include <string_view>

#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

bool FileExists(Platform& host, std::string_view name);
LineText DirOf(std::string_view path, const PathConventions& paths);
LineText AddPathSeparator(std::string_view directory, const PathConventions& paths);

// On success name holds the path where the file was found; otherwise it is
// left as it was. A candidate longer than the field is passed over, so that
// no truncated path is ever opened.
bool FindFile(Platform& host, PathText& name);

}  // namespace korvelin
