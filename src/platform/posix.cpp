#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "platform/commandtail.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "util/encoding.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <sys/sysctl.h>
#endif

namespace korvelin {
namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;
// Far beyond any user file (60 million users), so records are never locked.
constexpr off_t kLockOffset = 0x40000000;
const int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one place where host error numbers become the program's.
int MapErrno(int error) {
  switch (error) {
    case 0:
      return IoError::None;
    case ENOENT:
      return IoError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return IoError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return IoError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return IoError::AccessDenied;
    case EBADF:
      return IoError::InvalidHandle;
    case EROFS:
      return IoError::WriteProtected;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return IoError::ShortWrite;
    default:
      return IoError::DeviceFault;
  }
}

// Names compare ignoring case as the system's users see their letters; a
// name that is not UTF-8 is taken as code page 437.
std::u32string Folded(std::string_view name) {
  std::u32string chars = UnicodeOfText(name);
  for (char32_t& c : chars) c = FoldCase(c);
  return chars;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of a directory whose name equals the given one ignoring case;
// among several, the first in byte order.
std::optional<std::string> MatchInDirectory(const std::string& directory, std::string_view name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::u32string wanted = Folded(name);
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if ((!best || candidate < *best) && Folded(candidate) == wanted) best = std::string(candidate);
  }
  ::closedir(dir);
  return best;
}

// Joins a directory prefix (empty, "/" or ending without a slash) and a name.
std::string JoinPath(const std::string& prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  if (prefix.back() == '/') return prefix + std::string(name);
  return prefix + "/" + std::string(name);
}

// Resolves every component of a path, each exactly or else ignoring ASCII
// case. With lastMayBeMissing, a last component that matches nothing is kept
// as written (the name a new file gets).
std::optional<std::string> ResolveComponents(std::string_view name, bool lastMayBeMissing) {
  std::string resolved = (!name.empty() && name.front() == '/') ? "/" : "";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    bool last = end == name.size();
    start = end + 1;
    if (part.empty()) {
      if (last) break;
      continue;
    }
    std::string exact = JoinPath(resolved, part);
    // A name in code page 437 (from an old configuration file) is the
    // system's UTF-8 name with the same characters.
    std::string asUtf8 = EncodeUtf8(UnicodeOfText(part));
    if (part == "." || part == ".." || EntryExists(exact)) {
      resolved = exact;
    } else if (asUtf8 != part && EntryExists(JoinPath(resolved, asUtf8))) {
      resolved = JoinPath(resolved, asUtf8);
    } else if (auto match = MatchInDirectory(resolved, part)) {
      resolved = JoinPath(resolved, *match);
    } else if (last && lastMayBeMissing) {
      resolved = exact;
    } else {
      return std::nullopt;
    }
  }
  return resolved;
}

std::optional<std::string> Resolve(std::string_view name) {
  std::string exact(name);
  if (exact.empty()) return std::nullopt;
  if (EntryExists(exact)) return exact;
  return ResolveComponents(name, false);
}

PackedDateTime PackLocalTime(std::time_t moment) {
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr) return {};
  int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return {};
  auto date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  auto time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                         (std::min(local.tm_sec, 59) / 2));
  return {date, time};
}

std::string HostProgramPath(const char* argv0) {
#if defined(__linux__)
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
#elif defined(__APPLE__)
  char buffer[4096];
  std::uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) == 0) {
    char real[PATH_MAX];
    if (::realpath(buffer, real) != nullptr) return real;
    return buffer;
  }
#elif defined(__FreeBSD__) || defined(__DragonFly__)
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  char buffer[4096];
  std::size_t size = sizeof buffer;
  if (::sysctl(mib, 4, buffer, &size, nullptr, 0) == 0) return buffer;
#endif
  // Elsewhere the best guess is the invoked name made absolute.
  if (argv0 != nullptr && *argv0 != '\0') {
    if (char* real = ::realpath(argv0, nullptr)) {
      std::string path(real);
      std::free(real);
      return path;
    }
  }
  return {};
}

// A break or a termination request ends the run as a keyboard break does.
extern "C" void OnBreak(int) {
  ::_exit(255);
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform(HostText tail, std::string argv0)
      : tail_(std::move(tail)), argv0_(std::move(argv0)) {}
  ~PosixPlatform() override {
    FlushOutput();
    CloseAll();
  }

  HostText CommandTail() override { return tail_; }
  std::string ProgramPath() override {
    if (!programPathKnown_) programPath_ = HostProgramPath(argv0_.c_str());
    programPathKnown_ = true;
    return programPath_;
  }
  std::string Environment(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
  }
  const PathConventions& Paths() override { return PosixPaths(); }
  SystemDate Today() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
  bool CountryUpCase(unsigned char, unsigned char&) override { return false; }

  bool FileExists(std::string_view name) override {
    struct stat info;
    std::string exact(name);
    if (::stat(exact.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
    auto path = Resolve(name);
    return path && ::stat(path->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  }

  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override {
    file = kNoFile;
    bool writing = mode == OpenMode::ReadWrite;
    bool noLinks = writing || links == Links::Refuse;
    int flags = (writing ? O_RDWR : O_RDONLY) | (noLinks ? O_NOFOLLOW : 0) | O_NONBLOCK | O_CLOEXEC;
    std::string path(name);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      if (auto resolved = ResolveComponents(name, false)) fd = ::open(resolved->c_str(), flags);
    }
    return Opened(fd, noLinks, file);
  }

  int Create(std::string_view name, FileId& file) override {
    file = kNoFile;
    auto resolved = ResolveComponents(name, true);
    std::string path = resolved ? *resolved : std::string(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    return Opened(fd, true, file);
  }

  int Lock(FileId file, LockKind kind, int timeoutMs) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
    return WaitForLock(file, kind, timeoutMs);
  }

  int Unlock(FileId file) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockOffset;
    lock.l_len = 1;
    return ::fcntl(file, F_SETLK, &lock) == 0 ? IoError::None : MapErrno(errno);
  }

  void HoldSignals(bool hold) override {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kHeldSignals) sigaddset(&set, signal);
    ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  }

  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (!IsOpen(file)) return IoError::FileNotOpen;
    while (got < size) {
      ssize_t n = ::read(file, buffer + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return MapErrno(errno);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return IoError::None;
  }

  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override {
    put = 0;
    if (!IsOpen(file)) return IoError::FileNotOpen;
    return WriteAll(file, data, size, put);
  }

  int Seek(FileId file, std::uint64_t position) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
    if (::lseek(file, static_cast<off_t>(position), SEEK_SET) < 0) return MapErrno(errno);
    return IoError::None;
  }

  int Position(FileId file, std::uint64_t& position) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
    off_t at = ::lseek(file, 0, SEEK_CUR);
    if (at < 0) return MapErrno(errno);
    position = static_cast<std::uint64_t>(at);
    return IoError::None;
  }

  int Size(FileId file, std::uint64_t& size) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
    struct stat info;
    if (::fstat(file, &info) != 0) return MapErrno(errno);
    size = static_cast<std::uint64_t>(info.st_size);
    return IoError::None;
  }

  int Truncate(FileId file) override {
    std::uint64_t at = 0;
    if (int error = Position(file, at)) return error;
    if (::ftruncate(file, static_cast<off_t>(at)) != 0) return MapErrno(errno);
    return IoError::None;
  }

  PackedDateTime FileTime(FileId file) override {
    struct stat info;
    if (!IsOpen(file) || ::fstat(file, &info) != 0) return {};
    return PackLocalTime(info.st_mtime);
  }

  int Close(FileId file) override {
    auto it = std::find(open_.begin(), open_.end(), file);
    if (it == open_.end()) return IoError::FileNotOpen;
    open_.erase(it);
    if (::close(file) != 0 && errno != EINTR) return MapErrno(errno);
    return IoError::None;
  }

  void CloseAll() override {
    for (int fd : open_) ::close(fd);
    open_.clear();
  }

  int WriteOutput(std::string_view bytes, OutputKind kind) override {
    if (terminal_ == Terminal::None) {
      output_.append(bytes);
    } else {
      output_ += ForTerminal(bytes, kind, terminal_);
    }
    if (output_.size() >= kOutputBufferSize) return FlushOutput();
    return IoError::None;
  }

  int FlushOutput() override {
    std::size_t put = 0;
    int error = WriteAll(STDOUT_FILENO, reinterpret_cast<const unsigned char*>(output_.data()),
                         output_.size(), put);
    output_.clear();
    return error;
  }

 private:
  // Only a regular file is ever read or written through us.
  int Opened(int fd, bool noLinks, FileId& file) {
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
    open_.push_back(fd);
    file = fd;
    return IoError::None;
  }

  static int WaitForLock(int fd, LockKind kind, int timeoutMs) {
    struct flock lock {};
    lock.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockOffset;
    lock.l_len = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      if (::fcntl(fd, F_SETLK, &lock) == 0) return IoError::None;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) return IoError::LockViolation;
      if (std::chrono::steady_clock::now() >= deadline) return IoError::LockViolation;
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
  }

  bool IsOpen(FileId file) const {
    return std::find(open_.begin(), open_.end(), file) != open_.end();
  }

  static int WriteAll(int fd, const unsigned char* data, std::size_t size, std::size_t& put) {
    while (put < size) {
      ssize_t n = ::write(fd, data + put, size - put);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return put > 0 ? IoError::ShortWrite : MapErrno(errno);
      if (n == 0) return IoError::ShortWrite;
      put += static_cast<std::size_t>(n);
    }
    return IoError::None;
  }

  HostText tail_;
  std::string argv0_;
  std::string programPath_;  // asked for only when a file is not found as named
  bool programPathKnown_ = false;
  std::vector<int> open_;
  std::string output_;
  Terminal terminal_ = DetectTerminal();

  static Terminal DetectTerminal() {
    if (!::isatty(STDOUT_FILENO)) return Terminal::None;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') return TerminalOfLocale(value);
    }
    return Terminal::Ascii;
  }
};

}  // namespace

std::unique_ptr<Platform> MakeHostPlatform(int argc, const char* const* argv) {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  for (int signal : kHeldSignals) ::sigaction(signal, &action, nullptr);
  // A closed pipe or a file size limit is an error of the write, which the
  // run reports (and undoes) instead of dying in the middle of it.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  HostText tail = CutCommandTail(TextFromHostBytes(JoinCommandTail(arguments), Case::Caseless));
  return std::make_unique<PosixPlatform>(std::move(tail), argc > 0 && argv[0] ? argv[0] : "");
}

}  // namespace korvelin
