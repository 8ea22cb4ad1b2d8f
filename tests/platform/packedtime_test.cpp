#include "platform/packedtime.h"

#include <gtest/gtest.h>

namespace korvelin {
namespace {

TEST(PackDateTime, PacksTheFieldsOrGivesZeroOutsideTheYearsItCanHold) {
  const struct {
    LocalDateTime local;
    PackedDateTime expected;
  } cases[] = {
      {{2024, 3, 5, 13, 45, 59}, {(44 << 9) | (3 << 5) | 5, (13 << 11) | (45 << 5) | 29}},
      {{1980, 1, 1, 0, 0, 0}, {(1 << 5) | 1, 0}},
      {{2107, 12, 31, 23, 59, 60}, {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}},
      {{2026, 12, 22, 8, 1, 3}, {(46 << 9) | (12 << 5) | 22, (8 << 11) | (1 << 5) | 1}},
      {{1979, 12, 31, 23, 59, 59}, {}},
      {{2108, 1, 1, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    PackedDateTime packed = PackDateTime(c.local);
    EXPECT_EQ(packed.Date, c.expected.Date) << c.local.Year << "-" << c.local.Month;
    EXPECT_EQ(packed.Time, c.expected.Time) << c.local.Hour << ":" << c.local.Second;
  }
}

}  // namespace
}  // namespace korvelin
