#pragma once
// The shape of every host's table from its own error numbers to the
// program's I/O error numbers; each host writes one table and maps through it
// in one place.

#include <cstdint>
#include <span>

namespace korvelin {

// Host errors First ... Last become Io; with Consecutive, each becomes
// Io + (error - First) instead (a run of numbers that maps onto another run).
struct HostErrorRow {
  constexpr HostErrorRow(std::int64_t error, int io) : First(error), Last(error), Io(io) {}
  constexpr HostErrorRow(std::int64_t first, std::int64_t last, int io, bool consecutive)
      : First(first), Last(last), Io(io), Consecutive(consecutive) {}
  std::int64_t First;
  std::int64_t Last;
  int Io;
  bool Consecutive = false;
};

// 0 is IoError::None; an error in no row is IoError::DeviceFault. The first
// row that holds the error wins.
int MapHostError(std::span<const HostErrorRow> table, std::int64_t error);

}  // namespace korvelin
