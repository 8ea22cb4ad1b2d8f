#include "platform/commandtail.h"

#include <algorithm>

namespace korvelin {

HostText CutCommandTail(HostText tail) {
  std::size_t keep = tail.Utf8 ? Utf8PrefixLength(tail.Bytes, kTailCapacity)
                               : std::min(tail.Bytes.size(), kTailCapacity);
  tail.Bytes.resize(keep);
  return tail;
}

std::string JoinCommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  bool first = true;
  for (const std::string& argument : arguments) {
    if (!first) tail += ' ';
    first = false;
    bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos ||
                 argument.front() == '"' || argument.front() == '\'';
    if (!quote) {
      tail += argument;
      continue;
    }
    tail += '"';
    for (char c : argument) {
      tail += c;
      if (c == '"') tail += '"';
    }
    tail += '"';
  }
  return tail;
}

}  // namespace korvelin
