#include "app/criteria.h"

#include "app/runstate.h"
#include "calendar/calendar.h"

namespace korvelin {

bool InsideWindow() {
  std::int32_t today = DayNumber(Host().Today());
  return !(today > State().LastDate || today < State().FirstDate);
}

}  // namespace korvelin
