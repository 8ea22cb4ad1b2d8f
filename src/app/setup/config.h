#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/iostatus.h"

namespace korvelin {

// Reads "Korvelin.ini" (found by the file search) into the run state. A
// missing file keeps the defaults; a line it cannot use ends the run with 11.
void ReadConfig();

// What a check of "Korvelin.ini" found: whether there is one, the lines it
// could not use with the reason for each, and the line that set each
// setting (by its name as the manual writes it).
struct ConfigMistake {
  std::uint32_t Line;
  std::string Text;
  std::string Reason;
};
struct ConfigReport {
  bool Found = false;
  std::vector<ConfigMistake> Errors;
  std::map<std::string, std::uint32_t> SetAt;
  // A file found that could not be opened or read to its end: what a
  // login's next file operation ends with. The check goes on without it.
  IoStatus Unread;
};
// Reads the file as ReadConfig does, into the run state, but a line it
// cannot use is reported and passed over instead of ending the run.
ConfigReport CheckConfig();

}  // namespace korvelin
