#pragma once
// The bytes that runs lock on every host. Hosts that share one directory
// (POSIX locks over NFS, Windows clients of a Samba share, whose byte-range
// locks the server maps onto POSIX locks) exclude each other only if all of
// them lock the same bytes: never change these on one host alone.

#include <cstdint>

namespace korvelin {

// Far beyond any user file (60 million users), so records are never locked
// and readers on hosts with mandatory locks wait instead of failing.
constexpr std::uint64_t kLockOffset = 0x40000000;
constexpr std::uint64_t kLockLength = 1;

}  // namespace korvelin
