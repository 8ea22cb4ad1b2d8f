#pragma once
// The exact bytes of the program's message lines, for comparing output.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace korvelin::testing {

inline std::string InfoLine(std::string_view text) {
  return "Korvelin \xF0\xF0\xF0 \a" + std::string(text) + "\r\n";
}

inline std::string ErrorLine(std::string_view text) {
  return "Korvelin Error \xF0\xF0\xF0 \a" + std::string(text) + "\r\n";
}

// The same lines of a run of long options: UTF-8, no bell, LF.
inline std::string LongInfoLine(std::string_view text) {
  return "Korvelin \u2261\u2261\u2261 " + std::string(text) + "\n";
}

inline std::string LongErrorLine(std::string_view text) {
  return "Korvelin Error \u2261\u2261\u2261 " + std::string(text) + "\n";
}

inline std::string TestData(const std::string& name) {
  std::ifstream in(std::string(KORVELIN_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An 18-byte record as the program stores it.
inline std::string Record(std::string_view name, unsigned views) {
  std::string bytes(18, '\0');
  bytes[0] = static_cast<char>(name.size());
  bytes.replace(1, name.size(), name);
  bytes[16] = static_cast<char>(views & 0xFF);
  bytes[17] = static_cast<char>(views >> 8);
  return bytes;
}

}  // namespace korvelin::testing
