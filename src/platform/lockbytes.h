#pragma once
// The bytes that runs lock on every host. Hosts that share one directory
// (POSIX locks over NFS, Windows clients of a Samba share, whose byte-range
// locks the server maps onto POSIX locks) exclude each other only if all of
// them lock the same bytes: never change these on one host alone.

#include <cstdint>

namespace korvelin {

// One byte each, far beyond any user file (60 million users), so records
// are never locked and readers on hosts with mandatory locks wait instead of
// failing. Runs take them in the order turnstile, guard, write.
enum class LockByte : std::uint64_t {
  // Every change is made holding it exclusively. Releases before this one
  // took it, and only it, for each of their changes (and a listing takes it
  // shared for each block it reads): so old and new runs never write at the
  // same time.
  Write = 0x40000000,
  // Held shared by a counting run from before its scan until its write is
  // done, and exclusively by a run that empties the file: no file is
  // emptied under a run between its scan and its write.
  Guard = 0x40000001,
  // Taken exclusively by an emptying run before the guard, and briefly by
  // every counting run before the guard: counting runs that come later
  // queue behind a waiting emptier instead of starving it.
  Turnstile = 0x40000002,
};
constexpr std::uint64_t kLockLength = 1;

}  // namespace korvelin
