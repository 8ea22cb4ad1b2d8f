/*
 * Sets today's date and two bounds on a fake host and checks whether InsideWindow accepts the day.
 * The date goes onto the host before BeginRunState, and the bounds go into State() after it, once
 * the run they belong to has begun.
 */
#include "app/setup/criteria.h"

#include <gtest/gtest.h>

#include "calendar/calendar.h"
#include "core/runstate.h"
#include "support/fakeplatform.h"

namespace korvelin {
namespace {

using testing::FakePlatform;

struct WindowCase {
  SystemDate today;
  SystemDate first, last;  // Year 0: the default bound
  bool inside;
};

TEST(InsideWindow, BothBoundsAreInclusive) {
  const WindowCase cases[] = {
      {{2026, 12, 22}, {0, 0, 0}, {0, 0, 0}, true},
      {{2026, 12, 22}, {2026, 12, 22}, {2026, 12, 22}, true},
      {{2026, 12, 23}, {2026, 12, 22}, {2026, 12, 22}, false},
      {{2026, 12, 21}, {2026, 12, 22}, {2026, 12, 22}, false},
      {{2026, 12, 22}, {2026, 12, 1}, {2026, 12, 31}, true},
      {{2027, 1, 1}, {2026, 12, 1}, {2026, 12, 31}, false},
      {{2026, 12, 22}, {2026, 12, 31}, {2026, 12, 1}, false},  // an empty window
      {{1600, 1, 1}, {0, 0, 0}, {0, 0, 0}, true},
      {{3999, 12, 31}, {0, 0, 0}, {0, 0, 0}, true},
  };
  for (const WindowCase& c : cases) {
    FakePlatform host;
    host.Date = c.today;
    BeginRunState(host);
    // A year of 0 leaves the default bound alone; the last two rows show that the defaults admit
    // both 1600-01-01 and 3999-12-31.
    if (c.first.Year) State().FirstDate = DayNumber(c.first.Day, c.first.Month, c.first.Year);
    if (c.last.Year) State().LastDate = DayNumber(c.last.Day, c.last.Month, c.last.Year);
    EXPECT_EQ(InsideWindow(), c.inside)
        << c.today.Year << "-" << c.today.Month << "-" << c.today.Day;
  }
}

}  // namespace
}  // namespace korvelin
