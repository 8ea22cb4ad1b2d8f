// The process around the run: its command tail, environment, program path,
// and the signals that end it.

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/commandtail.h"
#include "platform/posix/posixhost.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <sys/sysctl.h>
#endif

namespace korvelin {
namespace posix {
namespace {

const int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A break or a termination request ends the run as a keyboard break does.
extern "C" void OnBreak(int) {
  ::_exit(255);
}

}  // namespace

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

PosixPlatform::PosixPlatform(HostText tail, std::string argv0)
    : HostBase(MakeStandardOutput()), tail_(std::move(tail)), argv0_(std::move(argv0)) {
  listings_.FindMemo = [this] { return CacheFile("names", true); };
}

PosixPlatform::~PosixPlatform() {
  FlushAndCloseAll();
  WriteNoMatchMemo(listings_);
}

std::string PosixPlatform::FindProgramPath() {
  return HostProgramPath(argv0_.c_str());
}

std::string PosixPlatform::Environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

#if defined(__linux__)
namespace {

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

}  // namespace
#endif

// Threads only where processors are free: in a storm of logins every
// processor is taken many times over, and threads would only wait for one.
ReadPlan PosixPlatform::PlanReads() {
  long allowed = ::sysconf(_SC_NPROCESSORS_ONLN);
  long others = 0;
#if defined(__linux__)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
  others = std::max(0L, RunnableTasks() - 1);
#endif
  allowed = std::max(1L, allowed);
  ReadPlan plan;
  plan.Threads = static_cast<unsigned>(std::max(1L, allowed - others));
  plan.Crowded = others >= 4 * allowed;
  return plan;
}

// Linux gives each thread a nice value of its own; elsewhere the value is
// the whole process's, which must not change.
void PosixPlatform::LowerThreadPriority() {
#if defined(__linux__)
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
#endif
}

void PosixPlatform::HoldSignals(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kHeldSignals) sigaddset(&set, signal);
  ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace posix

std::unique_ptr<Platform> MakeHostPlatform(int argc, const char* const* argv) {
  struct sigaction action {};
  action.sa_handler = posix::OnBreak;
  sigemptyset(&action.sa_mask);
  for (int signal : posix::kHeldSignals) ::sigaction(signal, &action, nullptr);
  // Job control never stops a run (Ctrl-Z, a background run at the
  // terminal): the run may wait for or hold a lock that every login then
  // waits for. It is short; a stop waiting till its end is never delivered.
  sigset_t jobControl;
  sigemptyset(&jobControl);
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&jobControl, signal);
  ::sigprocmask(SIG_BLOCK, &jobControl, nullptr);
  // A closed pipe or a file size limit is an error of the write, which the
  // run reports (and undoes) instead of dying in the middle of it.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
  // The scan's helper threads allocate next to nothing; without this each
  // would map an arena of its own (64 MiB reserved), and those maps stall
  // the other threads' reads of a large user file.
  ::mallopt(M_ARENA_MAX, 1);
#endif
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  HostText tail = CutCommandTail(TextFromHostBytes(JoinCommandTail(arguments), Case::Caseless));
  return std::make_unique<posix::PosixPlatform>(std::move(tail),
                                                argc > 0 && argv[0] ? argv[0] : "");
}

}  // namespace korvelin

namespace korvelin::posix {

std::uint64_t PosixPlatform::ProcessId() {
  return static_cast<std::uint64_t>(::getpid());
}

}  // namespace korvelin::posix
