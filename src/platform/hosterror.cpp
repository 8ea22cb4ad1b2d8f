#include "platform/hosterror.h"

#include "platform/platform.h"

namespace korvelin {

int MapHostError(std::span<const HostErrorRow> table, std::int64_t error) {
  if (error == 0) return IoError::None;
  for (const HostErrorRow& row : table) {
    if (error < row.First || error > row.Last) continue;
    return row.Consecutive ? row.Io + static_cast<int>(error - row.First) : row.Io;
  }
  return IoError::DeviceFault;
}

}  // namespace korvelin
