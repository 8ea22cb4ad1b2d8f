#include "platform/windows/errors.h"

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace korvelin {
namespace {

// Not in every SDK's headers.
constexpr unsigned long kDiskQuotaExceeded = 1295;

}  // namespace

int MapWin32Error(unsigned long code) {
  // The codes DOS had keep their numbers: a login script that tested them
  // under DOS tests the same ones here.
  if (code >= ERROR_WRITE_PROTECT && code <= ERROR_GEN_FAILURE) {
    return IoError::WriteProtected + static_cast<int>(code - ERROR_WRITE_PROTECT);
  }
  switch (code) {
    case ERROR_SUCCESS:
      return IoError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return static_cast<int>(code);
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return IoError::PathNotFound;
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE:
    case ERROR_PRIVILEGE_NOT_HELD:
      return IoError::AccessDenied;
    case ERROR_LOCK_FAILED:
      return IoError::LockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case kDiskQuotaExceeded:
      return IoError::ShortWrite;
    default:
      return IoError::DeviceFault;
  }
}

}  // namespace korvelin
