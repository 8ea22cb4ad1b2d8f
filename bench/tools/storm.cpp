// A storm of logins: COUNT runs of PROGRAM started at the same moment (they
// wait at a common gate until all exist), each for a known user spread over
// a file of USERS users. Prints the time from the gate's opening until the
// last run ended, how many runs ended with each code, and the processor
// time the runs took in all. With STORM_CACHE_BASE set, each user has a
// cache directory of its own below it (XDG_CACHE_HOME), as users with homes
// of their own do. With STORM_DIRS set (directories parted by colons), the
// runs start in them in turn, as logins through several mounts of one share
// do. With STORM_LIMIT set, the runs still going after that many seconds are
// killed, and count as ended otherwise.
//   storm PROGRAM COUNT USERS
// prints: drain_ms,ended_0,ended_1,ended_33,ended_other,cpu_ms

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t expired = 0;

void OnAlarm(int) {
  expired = 1;
}

std::vector<std::string> Split(const char* dirs) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = dirs; *c != '\0'; ++c) {
    if (*c == ':') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: storm PROGRAM COUNT USERS\n");
    return 2;
  }
  const char* program = argv[1];
  long count = std::atol(argv[2]);
  long users = std::atol(argv[3]);
  std::vector<std::string> dirs;
  if (const char* list = std::getenv("STORM_DIRS")) dirs = Split(list);
  long limit = 0;
  if (const char* seconds = std::getenv("STORM_LIMIT")) limit = std::atol(seconds);
  int gate[2];
  if (::pipe(gate) != 0) return 1;
  std::vector<pid_t> children;
  for (long i = 0; i < count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "U%07ld", i * 7919 % users + 1);
    pid_t child = ::fork();
    if (child < 0) {
      std::perror("fork");
      break;
    }
    if (child == 0) {
      ::close(gate[1]);
      if (!dirs.empty() && ::chdir(dirs[static_cast<std::size_t>(i) % dirs.size()].c_str()) != 0)
        ::_exit(126);
      char byte;
      while (::read(gate[0], &byte, 1) < 0) {
      }
      if (const char* base = std::getenv("STORM_CACHE_BASE")) {
        std::string home = std::string(base) + "/" + name;
        ::mkdir(base, 0700);
        ::mkdir(home.c_str(), 0700);
        ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
      }
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      char* args[] = {const_cast<char*>(program), name, nullptr};
      ::execv(program, args);
      ::_exit(127);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  if (limit > 0) {
    // No SA_RESTART: the alarm ends the wait below.
    struct sigaction alarm_action {};
    alarm_action.sa_handler = OnAlarm;
    ::sigaction(SIGALRM, &alarm_action, nullptr);
  }
  auto start = std::chrono::steady_clock::now();
  // Set after the clock is read, so that a storm cut short shows a drain of
  // at least its limit, however long this process waited for a processor.
  if (limit > 0) ::alarm(static_cast<unsigned>(limit));
  ::close(gate[1]);
  long ended[4] = {};
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    for (;;) {
      // The children from i on are not reaped yet, so their ids are still
      // theirs.
      if (expired)
        for (std::size_t j = i; j < children.size(); ++j) ::kill(children[j], SIGKILL);
      if (::waitpid(children[i], &status, 0) >= 0 || errno != EINTR) break;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ++ended[code == 0 ? 0 : code == 1 ? 1 : code == 33 ? 2 : 3];
  }
  ::alarm(0);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage used{};
  ::getrusage(RUSAGE_CHILDREN, &used);
  double cpu = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000.0 +
               (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000.0;
  std::printf("%.0f,%ld,%ld,%ld,%ld,%.0f\n", ms, ended[0], ended[1], ended[2], ended[3], cpu);
  return children.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
