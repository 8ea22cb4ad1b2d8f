// Regular files only, opened without waiting and, for writes, never through
// a symbolic link; every descriptor handed out is tracked until closed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

std::int64_t Nanoseconds(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1'000'000'000 + nanoseconds;
}

}  // namespace

int WriteAll(int fd, const unsigned char* data, std::size_t size, std::size_t& put) {
  while (put < size) {
    ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    // Out of space after part of the bytes is ShortWrite by its number; any
    // other failure keeps its own (a pipe whose reader went is not a full
    // disk).
    if (n < 0) return MapErrno(errno);
    if (n == 0) return IoError::ShortWrite;
    put += static_cast<std::size_t>(n);
  }
  return IoError::None;
}

bool PosixPlatform::FileExists(std::string_view name) {
  struct stat info;
  std::string exact(name);
  if (::stat(exact.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  auto path = Resolve(name, listings_);
  return path && ::stat(path->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int PosixPlatform::Open(std::string_view name, OpenMode mode, Links links, FileId& file) {
  file = kNoFile;
  bool writing = mode == OpenMode::ReadWrite;
  bool noLinks = writing || links == Links::Refuse;
  int flags = (writing ? O_RDWR : O_RDONLY) | (noLinks ? O_NOFOLLOW : 0) | O_NONBLOCK | O_CLOEXEC;
  std::string path(name);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    if (auto resolved = ResolveComponents(name, false, listings_)) {
      fd = ::open(resolved->c_str(), flags);
    }
  }
  return Opened(fd, writing, noLinks, file);
}

int PosixPlatform::Create(std::string_view name, FileId& file, bool& created) {
  file = kNoFile;
  created = false;
  auto resolved = ResolveComponents(name, true, listings_);
  std::string path = resolved ? *resolved : std::string(name);
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // A file that another run made in the meantime is used as it is. It is
  // opened with O_CREAT: an NFS client that kept "no such file" from a
  // moment ago then still asks the server (without, it answered ENOENT),
  // and one removed meanwhile is made afresh. While another NFSv4 client
  // makes the file, it has no rights until that client sets them (EACCES):
  // such a file, still without any permission bits, is asked for again,
  // for at most about a second; any other refusal stands at once.
  int pauseMs = 1;
  for (int waitedMs = 0;; waitedMs += pauseMs, pauseMs = std::min(2 * pauseMs, 128)) {
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
      return Opened(fd, true, true, file);
    }
    if (errno != EEXIST) return Opened(fd, true, true, file);
    fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);
    int refused = errno;
    struct stat made;
    bool beingMade =
        fd < 0 && (refused == ENOENT || (refused == EACCES && ::lstat(path.c_str(), &made) == 0 &&
                                         (made.st_mode & 07777) == 0));
    errno = refused;
    if (!beingMade || waitedMs >= 1000) return Opened(fd, true, true, file);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
}

int PosixPlatform::Opened(int fd, bool writable, bool noLinks, FileId& file) {
  if (fd < 0) {
    bool linkRefused = noLinks && (errno == ELOOP || errno == EMLINK);
    return linkRefused ? IoError::AccessDenied : MapErrno(errno);
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return IoError::AccessDenied;
  }
  // O_NONBLOCK has no effect on a regular file, so it may stay set.
  file = files_.Add({fd, writable});
  return IoError::None;
}

int PosixPlatform::Descriptor(FileId file) const {
  const OpenFile* open = files_.Find(file);
  return open == nullptr ? -1 : open->Fd;
}

// A file opened for reading refuses writes as a Windows handle does, instead
// of failing with the descriptor's EBADF or EINVAL.
int PosixPlatform::WritableDescriptor(FileId file, int& error) const {
  const OpenFile* open = files_.Find(file);
  error = open == nullptr ? IoError::FileNotOpen : IoError::AccessDenied;
  return open == nullptr || !open->Writable ? -1 : open->Fd;
}

// Reads to the count or the end: from the file position, or from a position
// given, without moving the file position.
int PosixPlatform::ReadFrom(FileId file, const std::uint64_t* position, unsigned char* buffer,
                            std::size_t size, std::size_t& got) {
  got = 0;
  const OpenFile* open = std::as_const(files_).Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  int fd = open->Fd;
  BeforeRead(*open);
  return ReadFully(size, got, [&](std::size_t done, std::size_t want, std::size_t& n) {
    for (;;) {
      ssize_t r = position == nullptr
                      ? ::read(fd, buffer + done, want)
                      : ::pread(fd, buffer + done, want, static_cast<off_t>(*position + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && LeftDirectIo(*open, errno)) {
        BeforeRead(*open);
        continue;
      }
      if (r < 0) return MapErrno(errno);
      n = static_cast<std::size_t>(r);
      return IoError::None;
    }
  });
}

int PosixPlatform::Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) {
  return ReadFrom(file, nullptr, buffer, size, got);
}

int PosixPlatform::ReadAt(FileId file, std::uint64_t position, unsigned char* buffer,
                          std::size_t size, std::size_t& got) {
  return ReadFrom(file, &position, buffer, size, got);
}

int PosixPlatform::Write(FileId file, const unsigned char* data, std::size_t size,
                         std::size_t& put) {
  put = 0;
  int error = IoError::None;
  int fd = WritableDescriptor(file, error);
  if (fd < 0) return error;
  OpenFile& open = *files_.Find(file);
  error = WriteAll(fd, data, size, put);
  if (error != IoError::None && put == 0 && LeftDirectIo(open, errno)) {
    error = WriteAll(fd, data, size, put);
  }
  if (open.Smb && put > 0) {
    open.Unsynced = true;
    SmbStamp(fd);
  }
  return error;
}

int PosixPlatform::Seek(FileId file, std::uint64_t position) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return MapErrno(errno);
  return IoError::None;
}

int PosixPlatform::Position(FileId file, std::uint64_t& position) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return MapErrno(errno);
  position = static_cast<std::uint64_t>(at);
  return IoError::None;
}

int PosixPlatform::Size(FileId file, std::uint64_t& size) {
  const OpenFile* open = std::as_const(files_).Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  int fd = open->Fd;
  // One question to the server, where a waiting run asks often.
  FileTimes times;
  if (open->Smb && SmbAttributes(fd, times, size)) return IoError::None;
#if defined(__linux__) && defined(STATX_SIZE)
  // As the server has it on network file systems; a local one answers as
  // fstat does.
  struct statx fresh {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh) == 0) {
    size = fresh.stx_size;
    // Where the server could not be asked on SMB, reads tell the end.
    return open->Smb || open->ReadsReachServer ? SizeFromReads(fd, size) : IoError::None;
  }
  if (errno != ENOSYS) return MapErrno(errno);
#endif
  struct stat info;
  if (::fstat(fd, &info) != 0) return MapErrno(errno);
  size = static_cast<std::uint64_t>(info.st_size);
  return IoError::None;
}

int PosixPlatform::Truncate(FileId file) {
  int error = IoError::None;
  int fd = WritableDescriptor(file, error);
  if (fd < 0) return error;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(fd, at) != 0) return MapErrno(errno);
  // No stamp is needed: the server moves the time of a cut itself.
  files_.Find(file)->Unsynced = true;
  return IoError::None;
}

FileTimes PosixPlatform::FileTime(FileId file) {
  const OpenFile* open = std::as_const(files_).Find(file);
  if (open == nullptr) return {};
  int fd = open->Fd;
  FileTimes times;
  std::uint64_t size = 0;
  if (open->Smb && SmbAttributes(fd, times, size)) return times;
#if defined(__linux__) && defined(STATX_MTIME)
  // Asked of the server itself on network file systems, not of a cache
  // that may be seconds old.
  struct statx fresh {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MTIME | STATX_CTIME, &fresh) ==
      0) {
    return {Nanoseconds(fresh.stx_mtime.tv_sec, fresh.stx_mtime.tv_nsec),
            Nanoseconds(fresh.stx_ctime.tv_sec, fresh.stx_ctime.tv_nsec)};
  }
  if (errno != ENOSYS) return {};
#endif
  struct stat info;
  if (::fstat(fd, &info) != 0) return {};
#if defined(__APPLE__)
  return {Nanoseconds(info.st_mtimespec.tv_sec, info.st_mtimespec.tv_nsec),
          Nanoseconds(info.st_ctimespec.tv_sec, info.st_ctimespec.tv_nsec)};
#else
  return {Nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec),
          Nanoseconds(info.st_ctim.tv_sec, info.st_ctim.tv_nsec)};
#endif
}

// One forced statx of the descriptor: on a share a single question about
// the open handle, where Size and FileTime ask by name. The client keeps a
// larger size of its own after another one shortened the file, but the
// server moves the time then, so a change still shows.
int PosixPlatform::Glance(FileId file, FileTimes& times, std::uint64_t& size) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
#if defined(__linux__) && defined(STATX_SIZE)
  struct statx fresh {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME | STATX_CTIME,
              &fresh) == 0) {
    times = {Nanoseconds(fresh.stx_mtime.tv_sec, fresh.stx_mtime.tv_nsec),
             Nanoseconds(fresh.stx_ctime.tv_sec, fresh.stx_ctime.tv_nsec)};
    size = fresh.stx_size;
    return IoError::None;
  }
  if (errno != ENOSYS) return MapErrno(errno);
#endif
  return Platform::Glance(file, times, size);
}

FileIdentity PosixPlatform::Identity(FileId file) {
  struct stat info;
  int fd = Descriptor(file);
  if (fd < 0 || ::fstat(fd, &info) != 0) return {};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

int PosixPlatform::Close(FileId file) {
  OpenFile open{};
  if (!files_.Remove(file, open)) return IoError::FileNotOpen;
  if (::close(open.Fd) != 0 && errno != EINTR) return MapErrno(errno);
  return IoError::None;
}

void PosixPlatform::CloseAll() {
  files_.Clear([](const OpenFile& open) { ::close(open.Fd); });
}

}  // namespace korvelin::posix
