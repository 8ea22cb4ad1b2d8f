// Disk files through the wide-character API, and the table of handles that
// stand behind the program's file ids. Names are converted to UTF-16 and the
// system compares them ignoring case itself.

#include <algorithm>
#include <limits>

#include "platform/windows/widetext.h"
#include "platform/windows/windowshost.h"

namespace korvelin::windows {
namespace {

// ReadFile and WriteFile count in 32 bits: larger transfers go in pieces.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// Read and write sharing, so that concurrent runs and readers can all open
// the file: every change is under the byte-range lock instead.
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

HANDLE WindowsPlatform::Find(FileId file) const {
  const OpenFile* open = files_.Find(file);
  return open == nullptr ? INVALID_HANDLE_VALUE : open->Handle;
}

// Only a disk file that is not a directory is ever read or written through
// us; with refuseLinks not a symbolic link or junction either, which was
// opened as the reparse point itself, so what it points to is never touched.
int WindowsPlatform::Opened(HANDLE handle, bool writable, bool refuseLinks, FileId& file) {
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  bool usable = ::GetFileType(handle) == FILE_TYPE_DISK &&
                ::GetFileInformationByHandle(handle, &info) &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(refuseLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
  if (!usable) {
    ::CloseHandle(handle);
    return IoError::AccessDenied;
  }
  file = files_.Add({handle, writable});
  return IoError::None;
}

FileIdentity WindowsPlatform::Identity(FileId file) {
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool WindowsPlatform::FileExists(std::string_view name) {
  if (name.empty()) return false;
  DWORD attributes = ::GetFileAttributesW(WideOfText(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int WindowsPlatform::Open(std::string_view name, OpenMode mode, Links links, FileId& file) {
  file = kNoFile;
  bool writing = mode == OpenMode::ReadWrite;
  bool refuseLinks = writing || links == Links::Refuse;
  DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = ::CreateFileW(WideOfText(name).c_str(), access, kSharing, nullptr, OPEN_EXISTING,
                                flags, nullptr);
  return Opened(handle, writing, refuseLinks, file);
}

int WindowsPlatform::Create(std::string_view name, FileId& file, bool& created) {
  file = kNoFile;
  HANDLE handle =
      ::CreateFileW(WideOfText(name).c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // OPEN_ALWAYS tells in the same step whether the file was there, so one
  // that another run made in the meantime is used as it is.
  created = handle != INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ALREADY_EXISTS;
  int error = Opened(handle, true, true, file);
  if (error != IoError::None) created = false;
  return error;
}

// What is there is opened read/write and closed; where nothing is, only
// trying would tell, which would make the file.
int WindowsPlatform::MayCreate(std::string_view name, bool& exists) {
  exists =
      !name.empty() && ::GetFileAttributesW(WideOfText(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!exists) return IoError::None;
  FileId file = kNoFile;
  int error = Open(name, OpenMode::ReadWrite, Links::Refuse, file);
  if (error == IoError::None) Close(file);
  return error;
}

namespace {

// Reads to the count or the end, from the file position or from a position
// given. With an offset given, ReadFile on a handle opened for ordinary I/O
// reads there and waits for the data, moving the file position along.
int ReadFileFully(HANDLE handle, const std::uint64_t* position, unsigned char* buffer,
                  std::size_t size, std::size_t& got) {
  return ReadFully(size, got, [&](std::size_t done, std::size_t want, std::size_t& n) {
    OVERLAPPED place{};
    if (position != nullptr) {
      std::uint64_t at = *position + done;
      place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      place.OffsetHigh = static_cast<DWORD>(at >> 32);
    }
    DWORD read = 0;
    DWORD piece = static_cast<DWORD>(std::min(want, kLargestTransfer));
    if (!::ReadFile(handle, buffer + done, piece, &read, position ? &place : nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return IoError::None;  // the end: n stays 0
      return LastError();
    }
    n = read;
    return IoError::None;
  });
}

}  // namespace

int WindowsPlatform::Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  return ReadFileFully(handle, nullptr, buffer, size, got);
}

int WindowsPlatform::ReadAt(FileId file, std::uint64_t position, unsigned char* buffer,
                            std::size_t size, std::size_t& got) {
  got = 0;
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  return ReadFileFully(handle, &position, buffer, size, got);
}

int WindowsPlatform::Write(FileId file, const unsigned char* data, std::size_t size,
                           std::size_t& put) {
  put = 0;
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  while (put < size) {
    DWORD n = 0;
    DWORD piece = static_cast<DWORD>(std::min(size - put, kLargestTransfer));
    if (!::WriteFile(handle, data + put, piece, &n, nullptr)) {
      return put > 0 ? IoError::ShortWrite : LastError();
    }
    if (n == 0) return IoError::ShortWrite;
    put += n;
  }
  const OpenFile* open = files_.Find(file);
  if (open != nullptr && open->Remote) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ::SetFileTime(handle, nullptr, nullptr, &now);
  }
  return IoError::None;
}

int WindowsPlatform::Seek(FileId file, std::uint64_t position) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  if (position > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return MapWin32Error(ERROR_NEGATIVE_SEEK);
  }
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  return ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) ? IoError::None : LastError();
}

int WindowsPlatform::Position(FileId file, std::uint64_t& position) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(handle, zero, &at, FILE_CURRENT)) return LastError();
  position = static_cast<std::uint64_t>(at.QuadPart);
  return IoError::None;
}

int WindowsPlatform::Size(FileId file, std::uint64_t& size) {
  HANDLE handle = Find(file);
  if (handle == INVALID_HANDLE_VALUE) return IoError::FileNotOpen;
  LARGE_INTEGER bytes;
  if (!::GetFileSizeEx(handle, &bytes)) return LastError();
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return IoError::None;
}

// SetEndOfFile ends the file at the handle's position. A file open for
// reading is refused here: Windows would say ERROR_ACCESS_DENIED, Wine
// ERROR_INVALID_PARAMETER.
int WindowsPlatform::Truncate(FileId file) {
  const OpenFile* open = files_.Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  if (!open->Writable) return IoError::AccessDenied;
  return ::SetEndOfFile(open->Handle) ? IoError::None : LastError();
}

int WindowsPlatform::Close(FileId file) {
  OpenFile open;
  if (!files_.Remove(file, open)) return IoError::FileNotOpen;
  return ::CloseHandle(open.Handle) ? IoError::None : LastError();
}

void WindowsPlatform::CloseAll() {
  files_.Clear([](const OpenFile& open) { ::CloseHandle(open.Handle); });
}

}  // namespace korvelin::windows
