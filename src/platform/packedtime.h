#pragma once
// File times as the program compares them, packed from a host's local time.

#include "platform/platform.h"

namespace korvelin {

// A moment in local time, broken down as a host's clock gives it.
struct LocalDateTime {
  int Year = 0;
  int Month = 0;   // 1 ... 12
  int Day = 0;     // 1 ... 31
  int Hour = 0;    // 0 ... 23
  int Minute = 0;  // 0 ... 59
  int Second = 0;  // 0 ... 60: a leap second counts as 59
};

// The packed form; 0 and 0 for a year that the packed date cannot hold
// (before 1980 or after 2107).
PackedDateTime PackDateTime(const LocalDateTime& local);

}  // namespace korvelin
