#include "platform/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "platform/commandtail.h"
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
const int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
// After the deadline of a lock wait, the alarm repeats this often, in case
// the first one came just before the wait began.
constexpr suseconds_t kAlarmRepeatUs = 2000;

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

#if defined(__linux__)
// Tasks that could run at this moment, on every processor, this one among
// them: the fourth field of /proc/loadavg ("0.20 0.18 0.12 3/210 4021");
// 0 when it cannot be read.
long RunnableTasks() {
  int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  long runnable = 0;
  if (std::sscanf(text, "%*s %*s %*s %ld/", &runnable) != 1) return 0;
  return runnable;
}
#endif

std::int64_t Nanoseconds(const struct timespec& moment) {
  return static_cast<std::int64_t>(moment.tv_sec) * 1'000'000'000 + moment.tv_nsec;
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

// The alarm only interrupts a lock wait.
extern "C" void OnAlarm(int) {}

// The real-time alarm: first after the given time, then repeating until
// disarmed (a zero time).
void SetAlarm(std::chrono::microseconds after) {
  itimerval timer{};
  if (after.count() > 0) {
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1'000'000);
    timer.it_interval.tv_usec = kAlarmRepeatUs;
  }
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

#ifdef KORVELIN_STOPS_FOR_TESTS
// A build for tests that act while a run stands at a chosen point: it stops
// itself before creating a file and before waiting for the exclusive write
// lock, and goes on when continued.
void StopForTest() {
  ::raise(SIGSTOP);
}
#else
void StopForTest() {}
#endif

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

  int Create(std::string_view name, FileId& file, bool& created) override {
    file = kNoFile;
    created = false;
    auto resolved = ResolveComponents(name, true);
    std::string path = resolved ? *resolved : std::string(name);
    StopForTest();
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // A file that another run made in the meantime is used as it is; one
    // removed between the two opens is made afresh.
    for (int attempt = 0;; ++attempt) {
      int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        created = true;
        return Opened(fd, true, file);
      }
      if (errno != EEXIST) return Opened(fd, true, file);
      fd = ::open(path.c_str(), kFlags);
      if (fd >= 0 || errno != ENOENT || attempt == 2) return Opened(fd, true, file);
    }
  }

  int Lock(FileId file, LockByte byte, LockKind kind, int timeoutMs) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
#ifdef KORVELIN_UNLOCKED_FOR_TESTS
    // A build for tests that prove the lock matters: no lock, and a pause
    // that widens the window in which unlocked runs overwrite each other.
    (void)byte;
    (void)kind;
    (void)timeoutMs;
    pauseBeforeWrite_ = true;
    return IoError::None;
#else
    if (byte == LockByte::Write && kind == LockKind::Exclusive) StopForTest();
    return WaitForLock(file, byte, kind, timeoutMs);
#endif
  }

  int Unlock(FileId file, LockByte byte) override {
    if (!IsOpen(file)) return IoError::FileNotOpen;
#ifdef KORVELIN_UNLOCKED_FOR_TESTS
    (void)byte;
    return IoError::None;
#else
    struct flock lock = Describe(byte, F_UNLCK);
    return SetLock(file, lock, false) == 0 ? IoError::None : MapErrno(errno);
#endif
  }

  unsigned FreeProcessors() override {
    long allowed = ::sysconf(_SC_NPROCESSORS_ONLN);
#if defined(__linux__)
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
    // In a storm of logins every processor is busy: then a run had better
    // not start threads that would only wait for one.
    long runnable = RunnableTasks();
    if (runnable > 0) allowed = std::min(allowed, std::max(1L, allowed - (runnable - 1)));
#endif
    return allowed > 0 ? static_cast<unsigned>(allowed) : 1;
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

  int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
             std::size_t& got) override {
    got = 0;
    if (!IsOpen(file)) return IoError::FileNotOpen;
    while (got < size) {
      ssize_t n = ::pread(file, buffer + got, size - got, static_cast<off_t>(position + got));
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
#ifdef KORVELIN_UNLOCKED_FOR_TESTS
    if (pauseBeforeWrite_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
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

  FileTimes FileTime(FileId file) override {
    if (!IsOpen(file)) return {};
#if defined(__linux__) && defined(STATX_MTIME)
    // Asked of the server itself on network file systems, not of a cache
    // that may be seconds old.
    struct statx fresh {};
    if (::statx(file, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MTIME | STATX_CTIME, &fresh) ==
        0) {
      return {Nanoseconds({fresh.stx_mtime.tv_sec, fresh.stx_mtime.tv_nsec}),
              Nanoseconds({fresh.stx_ctime.tv_sec, fresh.stx_ctime.tv_nsec})};
    }
    if (errno != ENOSYS) return {};
#endif
    struct stat info;
    if (::fstat(file, &info) != 0) return {};
#if defined(__APPLE__)
    return {Nanoseconds(info.st_mtimespec), Nanoseconds(info.st_ctimespec)};
#else
    return {Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
#endif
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

  static struct flock Describe(LockByte byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(byte);
    lock.l_len = 1;
    return lock;
  }

  // Sets or clears a lock, waiting or not; 0 or the host's error number.
  // Locks of the open file itself where the host has them, so that no
  // close of another descriptor of the same file can drop them; the locks
  // that belong to the process otherwise. Both kinds exclude each other.
  int SetLock(int fd, struct flock& lock, bool wait) {
#ifdef F_OFD_SETLKW
    if (fileLocks_) {
      if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) {
        lockTaken_ = true;
        return 0;
      }
      if (errno != EINVAL || lockTaken_) return errno == EACCES ? EAGAIN : errno;
      fileLocks_ = false;  // a kernel without them
    }
#endif
    if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0) {
      lockTaken_ = true;
      return 0;
    }
    return errno == EACCES ? EAGAIN : errno;
  }

  // Blocks until the lock is had, so that the run goes on as soon as the
  // holder lets go, with an alarm to end the wait at the deadline.
  int WaitForLock(int fd, LockByte byte, LockKind kind, int timeoutMs) {
    struct flock lock = Describe(byte, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK);
    int error = SetLock(fd, lock, false);
    if (error == 0) return IoError::None;
    if (error != EAGAIN || timeoutMs <= 0) return IoError::LockViolation;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    SetAlarm(std::chrono::milliseconds(timeoutMs));
    int result = IoError::LockViolation;
    for (;;) {
      error = SetLock(fd, lock, true);
      if (error == 0) {
        result = IoError::None;
        break;
      }
      bool retry = error == EINTR || error == EDEADLK || error == EAGAIN;
      if (!retry || std::chrono::steady_clock::now() >= deadline) break;
      // Runs take the lock bytes in one order, so a deadlock reported for
      // locks of the process can only pass: wait for it to.
      if (error != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SetAlarm(std::chrono::microseconds(0));
    return result;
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
  bool fileLocks_ = true;   // locks of the open file rather than of the process
  bool lockTaken_ = false;  // a lock was had, so the kind of lock in use is settled
  std::string output_;
  Terminal terminal_ = DetectTerminal();
#ifdef KORVELIN_UNLOCKED_FOR_TESTS
  bool pauseBeforeWrite_ = false;
#endif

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

std::unique_ptr<Platform> MakePosixPlatform(int argc, const char* const* argv) {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  for (int signal : kHeldSignals) ::sigaction(signal, &action, nullptr);
  // Without SA_RESTART, so that the alarm ends a waiting lock request.
  struct sigaction alarm {};
  alarm.sa_handler = OnAlarm;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
  // A closed pipe or a file size limit is an error of the write, which the
  // run reports (and undoes) instead of dying in the middle of it.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  HostText tail = CutCommandTail(TextFromHostBytes(JoinCommandTail(arguments), Case::Caseless));
  return std::make_unique<PosixPlatform>(std::move(tail), argc > 0 && argv[0] ? argv[0] : "");
}

}  // namespace korvelin
