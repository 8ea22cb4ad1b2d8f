#pragma once

#include <cstdint>

namespace korvelin {

// Today lies within FirstDate ... LastDate, both inclusive.
bool InsideWindow();

}  // namespace korvelin
