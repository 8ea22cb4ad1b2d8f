#include "platform/windows/files.h"

#include <algorithm>
#include <limits>

#include "platform/windows/errors.h"
#include "platform/windows/widetext.h"

namespace korvelin {
namespace {

// Larger transfers go in pieces: ReadFile and WriteFile count in 32 bits.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// Read and write sharing, so that concurrent runs and readers can all open
// the file; every change is under the byte-range lock.
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Only a disk file that is not a directory is ever read or written through
// us, and with refuseLinks not a symbolic link or junction either (opened
// as the reparse point itself, so that what it points to is never touched).
int Checked(HANDLE handle, bool refuseLinks) {
  BY_HANDLE_FILE_INFORMATION info;
  bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  bool usable = disk && ::GetFileInformationByHandle(handle, &info) &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(refuseLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
  if (usable) return IoError::None;
  ::CloseHandle(handle);
  return IoError::AccessDenied;
}

int Opened(HANDLE candidate, bool refuseLinks, HANDLE& handle) {
  handle = INVALID_HANDLE_VALUE;
  if (candidate == INVALID_HANDLE_VALUE) return MapWin32Error(::GetLastError());
  if (int error = Checked(candidate, refuseLinks)) return error;
  handle = candidate;
  return IoError::None;
}

}  // namespace

HANDLE FileTable::Find(FileId file) const {
  if (file < 0 || static_cast<std::size_t>(file) >= slots_.size()) return INVALID_HANDLE_VALUE;
  return slots_[static_cast<std::size_t>(file)];
}

FileId FileTable::Add(HANDLE handle) {
  auto free = std::find(slots_.begin(), slots_.end(), INVALID_HANDLE_VALUE);
  if (free != slots_.end()) {
    *free = handle;
    return static_cast<FileId>(free - slots_.begin());
  }
  slots_.push_back(handle);
  return static_cast<FileId>(slots_.size() - 1);
}

int FileTable::Close(FileId file) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  slots_[static_cast<std::size_t>(file)] = INVALID_HANDLE_VALUE;
  return ::CloseHandle(handle) ? IoError::None : MapWin32Error(::GetLastError());
}

void FileTable::CloseAll() {
  for (HANDLE& handle : slots_) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
}

bool DiskFileExists(std::string_view name) {
  if (name.empty()) return false;
  DWORD attributes = ::GetFileAttributesW(WideOfText(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int OpenDiskFile(std::string_view name, OpenMode mode, Links links, HANDLE& handle) {
  bool writing = mode == OpenMode::ReadWrite;
  bool refuseLinks = writing || links == Links::Refuse;
  DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE candidate = ::CreateFileW(WideOfText(name).c_str(), access, kSharing, nullptr,
                                   OPEN_EXISTING, flags, nullptr);
  return Opened(candidate, refuseLinks, handle);
}

int CreateDiskFile(std::string_view name, HANDLE& handle) {
  HANDLE candidate =
      ::CreateFileW(WideOfText(name).c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return Opened(candidate, true, handle);
}

int ReadFrom(HANDLE file, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - got, kLargestTransfer));
    DWORD n = 0;
    if (!::ReadFile(file, buffer + got, piece, &n, nullptr)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return MapWin32Error(error);
    }
    if (n == 0) break;
    got += n;
  }
  return IoError::None;
}

int WriteTo(HANDLE file, const unsigned char* data, std::size_t size, std::size_t& put) {
  put = 0;
  while (put < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - put, kLargestTransfer));
    DWORD n = 0;
    if (!::WriteFile(file, data + put, piece, &n, nullptr)) {
      return put > 0 ? IoError::ShortWrite : MapWin32Error(::GetLastError());
    }
    if (n == 0) return IoError::ShortWrite;
    put += n;
  }
  return IoError::None;
}

int SeekTo(HANDLE file, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return MapWin32Error(ERROR_NEGATIVE_SEEK);
  }
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) ? IoError::None
                                                           : MapWin32Error(::GetLastError());
}

int PositionOf(HANDLE file, std::uint64_t& position) {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(file, zero, &at, FILE_CURRENT)) return MapWin32Error(::GetLastError());
  position = static_cast<std::uint64_t>(at.QuadPart);
  return IoError::None;
}

int SizeOf(HANDLE file, std::uint64_t& size) {
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(file, &bytes)) return MapWin32Error(::GetLastError());
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return IoError::None;
}

int TruncateAtPosition(HANDLE file) {
  return ::SetEndOfFile(file) ? IoError::None : MapWin32Error(::GetLastError());
}

}  // namespace korvelin
