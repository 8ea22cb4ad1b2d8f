// Today's date, in local time, file times as instants, and the monotonic
// clock.

#include "platform/windows/windowshost.h"

namespace korvelin::windows {
namespace {

// FILETIME counts 100 ns steps since 1601-01-01 00:00 UTC.
constexpr std::int64_t kStepsTo1970 = 116'444'736'000'000'000;

std::int64_t Nanoseconds(const LARGE_INTEGER& steps) {
  return steps.QuadPart == 0 ? 0 : (steps.QuadPart - kStepsTo1970) * 100;
}

}  // namespace

SystemDate WindowsPlatform::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

// The performance counter rather than GetTickCount64, which counts in steps
// of up to 16 ms. It never fails on Windows XP and later.
std::int64_t WindowsPlatform::MonotonicNs() {
  LARGE_INTEGER count{}, frequency{};
  ::QueryPerformanceCounter(&count);
  ::QueryPerformanceFrequency(&frequency);
  std::int64_t perSecond = frequency.QuadPart;
  // In two parts, so that the product never overflows.
  return count.QuadPart / perSecond * 1'000'000'000 +
         count.QuadPart % perSecond * 1'000'000'000 / perSecond;
}

FileTimes WindowsPlatform::FileTime(FileId file) {
  HANDLE handle = Find(file);
  FILE_BASIC_INFO info{};
  if (handle == INVALID_HANDLE_VALUE ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    return {};
  }
  std::int64_t changed = Nanoseconds(info.ChangeTime);
  std::int64_t written = Nanoseconds(info.LastWriteTime);
  return {written, changed != 0 ? changed : written};
}

}  // namespace korvelin::windows
