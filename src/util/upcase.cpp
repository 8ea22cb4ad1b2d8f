#include "util/upcase.h"

#include "platform/platform.h"

namespace korvelin {

const std::array<unsigned char, 38> kDefaultUpperTable = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
};

namespace {
constexpr unsigned char kFirstNational = 0x80;
constexpr unsigned char kLastNational = 0xA5;
std::array<unsigned char, 38> upperTable = kDefaultUpperTable;
}  // namespace

void InitUpperTable(Platform& host) {
  upperTable = kDefaultUpperTable;
  // The country routine is consulted only here, never by UpCase itself.
  for (unsigned c = kFirstNational; c <= kLastNational; ++c) {
    unsigned char upper = 0;
    if (!host.CountryUpCase(static_cast<unsigned char>(c), upper)) return;
    upperTable[c - kFirstNational] = upper;
  }
}

unsigned char UpCase(unsigned char c) {
  if (c >= kFirstNational && c <= kLastNational) return upperTable[c - kFirstNational];
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  return c;
}

}  // namespace korvelin
