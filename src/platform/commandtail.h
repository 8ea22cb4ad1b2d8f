#pragma once
// The command tail as every host hands it on: at most 127 bytes of the
// program's text, never cut inside a character.

#include <string>
#include <vector>

#include "util/encoding.h"

namespace korvelin {

constexpr std::size_t kTailCapacity = 127;

// Cuts a converted tail to its capacity.
HostText CutCommandTail(HostText tail);

// Rebuilds a command tail from an argument list, for hosts that split it:
// arguments joined by single blanks; one that is empty, holds a blank or
// tab, or starts with a quote is double-quoted with inner double quotes
// doubled.
std::string JoinCommandTail(const std::vector<std::string>& arguments);

}  // namespace korvelin
