#include "platform/windows/clock.h"

namespace korvelin {

SystemDate LocalToday() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

PackedDateTime PackedWriteTime(HANDLE file) {
  FILETIME written;
  SYSTEMTIME utc, local;
  // The zone's rule for that date, as localtime_r applies it on POSIX, not
  // today's offset as FileTimeToLocalFileTime would: both hosts must agree.
  if (!::GetFileTime(file, nullptr, nullptr, &written) || !::FileTimeToSystemTime(&written, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return {};
  }
  if (local.wYear < 1980 || local.wYear > 2107) return {};
  auto date =
      static_cast<std::uint16_t>(((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
  auto time =
      static_cast<std::uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
  return {date, time};
}

}  // namespace korvelin
