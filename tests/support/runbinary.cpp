#include "support/runbinary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace korvelin::testing {

ProcessResult RunBinary(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  std::string program = options.Program.empty() ? KORVELIN_BINARY : options.Program;
  std::vector<std::string> argvStore{program};
  argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [name, value] : options.Env) envStore.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0) {
      ::_exit(120);
    }
    if (options.UserId >= 0 && (::setgid(options.UserId) != 0 || ::setuid(options.UserId) != 0)) {
      ::_exit(121);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(122);
  }
  ::close(pipeFds[1]);
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

  ProcessResult result;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(options.TimeoutSeconds);
  bool signalled = options.SignalAfterMs < 0;
  int status = 0;
  char buffer[4096];
  for (;;) {
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.Output.append(buffer, n);
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (!signalled && std::chrono::steady_clock::now() >
                          start + std::chrono::milliseconds(options.SignalAfterMs)) {
      ::kill(child, options.Signal);
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      result.TimedOut = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.Output.append(buffer, n);
  ::close(pipeFds[0]);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

}  // namespace korvelin::testing
