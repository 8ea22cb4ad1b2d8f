// Today's date and file times, both in local time.

#include "platform/packedtime.h"
#include "platform/windows/windowshost.h"

namespace korvelin::windows {

PackedDateTime PackedWriteTime(HANDLE file) {
  FILETIME written;
  SYSTEMTIME utc, local;
  // The zone's rule for that date, as localtime_r applies it on POSIX, and
  // not today's offset as FileTimeToLocalFileTime would: hosts must agree.
  if (!::GetFileTime(file, nullptr, nullptr, &written) || !::FileTimeToSystemTime(&written, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return {};
  }
  return PackDateTime(
      {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond});
}

SystemDate WindowsPlatform::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

PackedDateTime WindowsPlatform::FileTime(FileId file) {
  HANDLE handle = Find(file);
  return handle == INVALID_HANDLE_VALUE ? PackedDateTime{} : PackedWriteTime(handle);
}

}  // namespace korvelin::windows
