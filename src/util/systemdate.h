#pragma once

namespace korvelin {

// A date as the host's clock gives it.
struct SystemDate {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};

}  // namespace korvelin
