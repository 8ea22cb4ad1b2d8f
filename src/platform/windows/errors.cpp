// Win32 error codes as the program's I/O error numbers. The codes that DOS
// had keep their numbers, so a logon script that tested them under DOS tests
// the same ones here.

#include <string>
#include <utility>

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
    // A lock refused, not held by another run.
    {ERROR_LOCK_FAILED, IoError::NoLocks},
    {ERROR_SHARING_BUFFER_EXCEEDED, IoError::NoLocks},
    {ERROR_NOT_ENOUGH_MEMORY, IoError::NotEnoughMemory},
    {ERROR_OUTOFMEMORY, IoError::NotEnoughMemory},
    {ERROR_NOT_SUPPORTED, IoError::NotSupported},
    {ERROR_INVALID_FUNCTION, IoError::NotSupported},
    {ERROR_UNEXP_NET_ERR, IoError::NetworkError},
    {ERROR_NETNAME_DELETED, IoError::FileGone},
    {ERROR_INVALID_PARAMETER, IoError::InvalidParameter},
};

struct LastMapped {
  DWORD Code = 0;
  int Io = IoError::None;
};
thread_local LastMapped last;

}  // namespace

int MapWin32Error(DWORD code) {
  int io = MapHostError(kWin32Table, code);
  last = {code, io};
  return io;
}

HostCause CauseOf(int io) {
  if (io == IoError::None || last.Io != io) return {};
  // Taken once: a later failure that the program itself finds (a short
  // read, say) has no cause of the host's.
  LastMapped taken = std::exchange(last, LastMapped{});
  HostCause cause;
  cause.Code = taken.Code;
  cause.Name = "Windows error " + std::to_string(taken.Code);
  char text[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, taken.Code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  text, sizeof text, nullptr);
  if (length == 0) {
    length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              taken.Code, 0, text, sizeof text, nullptr);
  }
  std::string said(text, length);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
    said.pop_back();
  }
  cause.Text = said;
  return cause;
}

int LastError() {
  return MapWin32Error(::GetLastError());
}

}  // namespace korvelin::windows
