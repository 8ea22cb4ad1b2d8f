#pragma once
// What a user file holds, as the concurrency tests check it: whole records,
// no holes, each name once, and the view count of every name.

#include <map>
#include <string>

namespace korvelin::testing {

struct Records {
  bool whole = true;        // the size is a multiple of 18
  bool holes = false;       // a record of zero bytes, as a write past the end leaves
  bool duplicates = false;  // a name stored twice
  std::map<std::string, unsigned> views;
};

inline Records Inspect(const std::string& bytes) {
  Records result;
  result.whole = bytes.size() % 18 == 0;
  for (std::size_t at = 0; at + 18 <= bytes.size(); at += 18) {
    std::string record = bytes.substr(at, 18);
    if (record == std::string(18, '\0')) result.holes = true;
    std::string name = record.substr(1, static_cast<unsigned char>(record[0]));
    unsigned views =
        static_cast<unsigned char>(record[16]) | (static_cast<unsigned char>(record[17]) << 8);
    if (result.views.count(name)) result.duplicates = true;
    result.views[name] = views;
  }
  return result;
}

}  // namespace korvelin::testing
