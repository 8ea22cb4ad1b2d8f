// A storm of logins: COUNT runs of PROGRAM started at the same moment (they
// wait at a common gate until all exist), each for a known user spread over
// a file of USERS users. Prints the time from the gate's opening until the
// last run ended, how many runs ended with each code, and the processor
// time the runs took in all. With STORM_CACHE_BASE set, each user has a
// cache directory of its own below it (XDG_CACHE_HOME), as users with homes
// of their own do.
//   storm PROGRAM COUNT USERS
// prints: drain_ms,ended_0,ended_1,ended_33,ended_other,cpu_ms

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: storm PROGRAM COUNT USERS\n");
    return 2;
  }
  const char* program = argv[1];
  long count = std::atol(argv[2]);
  long users = std::atol(argv[3]);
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
  auto start = std::chrono::steady_clock::now();
  ::close(gate[1]);
  long ended[4] = {};
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ++ended[code == 0 ? 0 : code == 1 ? 1 : code == 33 ? 2 : 3];
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage used{};
  ::getrusage(RUSAGE_CHILDREN, &used);
  double cpu = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000.0 +
               (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000.0;
  std::printf("%.0f,%ld,%ld,%ld,%ld,%.0f\n", ms, ended[0], ended[1], ended[2], ended[3], cpu);
  return children.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
