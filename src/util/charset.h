#pragma once
// A set of 8-bit characters with a membership test.

#include <bitset>
#include <initializer_list>

namespace korvelin {

class CharSet {
 public:
  constexpr CharSet() = default;
  CharSet(std::initializer_list<char> members) {
    for (char c : members) Add(c);
  }
  void Add(char c) { bits_.set(static_cast<unsigned char>(c)); }
  bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }

 private:
  std::bitset<256> bits_;
};

}  // namespace korvelin
