// Today's date, in local time.

#include "platform/posix/posixhost.h"

namespace korvelin::posix {

SystemDate PosixPlatform::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace korvelin::posix
