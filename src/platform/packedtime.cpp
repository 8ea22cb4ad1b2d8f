#include "platform/packedtime.h"

#include <algorithm>

namespace korvelin {

PackedDateTime PackDateTime(const LocalDateTime& local) {
  if (local.Year < 1980 || local.Year > 2107) return {};
  auto date =
      static_cast<std::uint16_t>(((local.Year - 1980) << 9) | (local.Month << 5) | local.Day);
  auto time = static_cast<std::uint16_t>((local.Hour << 11) | (local.Minute << 5) |
                                         (std::min(local.Second, 59) / 2));
  return {date, time};
}

}  // namespace korvelin
