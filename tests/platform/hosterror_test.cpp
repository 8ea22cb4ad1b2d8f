#include "platform/hosterror.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace korvelin {
namespace {

TEST(MapHostError, RowsMapSingleNumbersAndConsecutiveRuns) {
  constexpr HostErrorRow kTable[] = {
      {2, IoError::FileNotFound},
      {19, 31, IoError::WriteProtected, true},  // 19 ... 31 become 150 ... 162
      {40, 49, IoError::AccessDenied, false},   // a run that maps onto one number
      {112, IoError::ShortWrite},
      {112, IoError::AccessDenied},  // never reached: the first row wins
  };
  const struct {
    std::int64_t error;
    int expected;
  } cases[] = {
      {0, IoError::None},
      {2, IoError::FileNotFound},
      {19, IoError::WriteProtected},
      {25, 156},
      {31, IoError::DeviceFault},
      {40, IoError::AccessDenied},
      {49, IoError::AccessDenied},
      {112, IoError::ShortWrite},
      {3, IoError::DeviceFault},
      {18, IoError::DeviceFault},
      {32, IoError::DeviceFault},
      {-1, IoError::DeviceFault},
  };
  for (const auto& c : cases) EXPECT_EQ(MapHostError(kTable, c.error), c.expected) << c.error;
}

}  // namespace
}  // namespace korvelin
