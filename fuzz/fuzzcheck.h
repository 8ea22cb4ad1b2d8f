#pragma once
// A broken promise ends the input as a crash would, so libFuzzer keeps the
// input that broke it; the reason goes to stderr first.

#include <cstdio>
#include <string_view>

namespace korvelin::fuzz {

[[noreturn]] inline void Fail(std::string_view what) {
  std::fprintf(stderr, "\nfuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  __builtin_trap();
}

inline void Check(bool holds, std::string_view what) {
  if (!holds) Fail(what);
}

}  // namespace korvelin::fuzz
