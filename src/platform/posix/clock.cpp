// Today's date and file times, both in local time.

#include "platform/packedtime.h"
#include "platform/posix/posixhost.h"

namespace korvelin::posix {

PackedDateTime PackedLocalTime(std::time_t moment) {
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr) return {};
  return PackDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec});
}

SystemDate PosixPlatform::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace korvelin::posix
