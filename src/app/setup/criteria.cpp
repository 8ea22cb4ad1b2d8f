/*
 * Compares the host's date with the run state's two limits; a FirstDate after LastDate leaves no
 * day inside.
 */
#include "app/setup/criteria.h"

#include "calendar/calendar.h"
#include "core/runstate.h"

namespace korvelin {

bool InsideWindow() {
  std::int32_t today = DayNumber(Host().Today());
  return !(today > State().LastDate || today < State().FirstDate);
}

}  // namespace korvelin
