// Win32 error codes as the program's I/O error numbers. The codes that DOS
// had keep their numbers, so a logon script that tested them under DOS tests
// the same ones here.

#include "platform/hosterror.h"
#include "platform/windows/windowshost.h"

namespace korvelin::windows {
namespace {

// Not in every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

constexpr HostErrorRow kWin32Table[] = {
    {ERROR_FILE_NOT_FOUND, IoError::FileNotFound},
    {ERROR_PATH_NOT_FOUND, IoError::PathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, IoError::TooManyOpenFiles},
    {ERROR_ACCESS_DENIED, IoError::AccessDenied},
    {ERROR_INVALID_HANDLE, IoError::InvalidHandle},
    {ERROR_SHARING_VIOLATION, IoError::SharingViolation},
    {ERROR_LOCK_VIOLATION, IoError::LockViolation},
    // The critical device errors 0 (write-protected) ... 12 (general failure).
    {ERROR_WRITE_PROTECT, ERROR_GEN_FAILURE, IoError::WriteProtected, true},
    {ERROR_HANDLE_DISK_FULL, IoError::ShortWrite},
    {ERROR_DISK_FULL, IoError::ShortWrite},
    {ERROR_FILE_TOO_LARGE, IoError::ShortWrite},
    {kDiskQuotaExceeded, IoError::ShortWrite},
    {ERROR_INVALID_DRIVE, IoError::PathNotFound},
    {ERROR_BAD_NETPATH, IoError::PathNotFound},
    {ERROR_BAD_NET_NAME, IoError::PathNotFound},
    {ERROR_INVALID_NAME, IoError::PathNotFound},
    {ERROR_BAD_PATHNAME, IoError::PathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, IoError::PathNotFound},
    {ERROR_DIRECTORY, IoError::PathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, IoError::PathNotFound},
    {ERROR_NETWORK_ACCESS_DENIED, IoError::AccessDenied},
    {ERROR_FILE_EXISTS, IoError::AccessDenied},
    {ERROR_ALREADY_EXISTS, IoError::AccessDenied},
    {ERROR_CANNOT_MAKE, IoError::AccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, IoError::AccessDenied},
    {ERROR_LOCK_FAILED, IoError::LockViolation},
};

}  // namespace

int MapWin32Error(DWORD code) {
  return MapHostError(kWin32Table, code);
}

int LastError() {
  return MapWin32Error(::GetLastError());
}

}  // namespace korvelin::windows
