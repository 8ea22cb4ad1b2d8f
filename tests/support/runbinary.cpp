#include "support/runbinary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvelin::testing {
namespace {

// Set when not empty; the build's value otherwise.
std::string Setting(const char* name, const char* built) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : built;
}

struct ArgvEnvp {
  std::vector<std::string> argvStore, envStore;
  std::vector<char*> argv, envp;
  // The launcher's words (if any, and when launched), the program, then its
  // arguments.
  ArgvEnvp(const std::string& program, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& env, bool launched = true)
      : argvStore(launched ? Launcher() : std::vector<std::string>()) {
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const auto& [name, value] : env) envStore.push_back(name + "=" + value);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// In the child, after fork: the run's directory, user and limits, then exec.
[[noreturn]] void BecomeRun(ArgvEnvp& args, const std::filesystem::path& directory,
                            const ProcessOptions& options) {
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(120);
  if (options.UserId >= 0 && (::setgid(options.UserId) != 0 || ::setuid(options.UserId) != 0)) {
    ::_exit(121);
  }
  // The signals a login script leaves at their defaults: the program must
  // cope with them itself.
  ::signal(SIGXFSZ, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  if (options.StdoutReaderGone) {
    int gone[2];
    if (::pipe(gone) != 0) ::_exit(124);
    ::close(gone[0]);
    ::dup2(gone[1], STDOUT_FILENO);
    ::close(gone[1]);
  } else if (!options.StdoutPath.empty()) {
    int out = ::open(options.StdoutPath.c_str(), O_WRONLY);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(125);
    ::close(out);
  }
  if (!options.StderrPath.empty()) {
    int error = ::open(options.StderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error < 0 || ::dup2(error, STDERR_FILENO) < 0) ::_exit(126);
    ::close(error);
  }
  if (options.FileSizeLimit >= 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.FileSizeLimit);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
  }
  ::execve(args.argv[0], args.argv.data(), args.envp.data());
  ::_exit(122);
}

}  // namespace

std::string ProgramUnderTest() {
  return Setting("KORVELIN_PROGRAM", KORVELIN_BUILT_PROGRAM);
}

std::string UnlockedProgramUnderTest() {
  return Setting("KORVELIN_UNLOCKED_PROGRAM", KORVELIN_BUILT_UNLOCKED_PROGRAM);
}

std::string StoppingProgramUnderTest() {
  return Setting("KORVELIN_STOPPING_PROGRAM", KORVELIN_BUILT_STOPPING_PROGRAM);
}

std::vector<std::string> Launcher() {
  std::istringstream words(Setting("KORVELIN_LAUNCHER", KORVELIN_BUILT_LAUNCHER));
  std::vector<std::string> launcher;
  for (std::string word; words >> word;) launcher.push_back(word);
  return launcher;
}

bool ProgramRunsOnPosix() {
  return Setting("KORVELIN_PROGRAM_HOST", KORVELIN_BUILT_PROGRAM_HOST) == "posix";
}

std::vector<ProcessResult> RunConcurrently(const std::vector<Launch>& launches,
                                           const ProcessOptions& common) {
  std::string program = common.Program.empty() ? ProgramUnderTest() : common.Program;
  int gate[2];
  if (::pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (const Launch& launch : launches) {
    bool ours = launch.Program.empty();
    ArgvEnvp args(ours ? program : launch.Program, launch.Arguments, common.Env, ours);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0) {
      }
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      BecomeRun(args,
                launch.WorkingDirectory.empty() ? common.WorkingDirectory : launch.WorkingDirectory,
                common);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  auto start = std::chrono::steady_clock::now();
  ::close(gate[1]);  // opens the gate for all at once

  std::vector<std::pair<long, std::size_t>> kills;
  for (std::size_t i = 0; i < launches.size(); ++i) {
    if (launches[i].KillAfterUs >= 0) kills.push_back({launches[i].KillAfterUs, i});
  }
  std::sort(kills.begin(), kills.end());
  for (const auto& [after, index] : kills) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(after));
    ::kill(children[index], SIGKILL);
  }

  std::vector<ProcessResult> results(launches.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ::waitpid(children[i], &status, 0);
    if (WIFEXITED(status)) results[i].ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) results[i].Signal = WTERMSIG(status);
  }
  return results;
}

// Whether the process sleeps in the named kernel function just now.
static bool WaitsIn(pid_t pid, const std::string& function) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string now;
  return std::getline(wchan, now) && now == function;
}

ProcessResult RunBinary(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  std::string program = options.Program.empty() ? ProgramUnderTest() : options.Program;
  ArgvEnvp args(program, arguments, options.Env);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    BecomeRun(args, options.WorkingDirectory, options);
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
    bool due =
        std::chrono::steady_clock::now() > start + std::chrono::milliseconds(options.SignalAfterMs);
    if (!signalled && !options.SignalOnceIn.empty() && WaitsIn(child, options.SignalOnceIn)) {
      due = true;
    }
    if (!signalled && due) {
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

SteppedRun::SteppedRun(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  ArgvEnvp args(StoppingProgramUnderTest(), arguments, options.Env);
  ProcessOptions quiet = options;
  quiet.StdoutPath = "/dev/null";
  pid_ = ::fork();
  if (pid_ == 0) BecomeRun(args, options.WorkingDirectory, quiet);
}

SteppedRun::~SteppedRun() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool SteppedRun::Wait(bool& stopped) {
  stopped = false;
  int status = 0;
  if (ended_ || ::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(status)) {
    stopped = true;
    return true;
  }
  ended_ = true;
  if (WIFEXITED(status)) result_.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.Signal = WTERMSIG(status);
  return true;
}

bool SteppedRun::WaitForStop() {
  bool stopped = false;
  Wait(stopped);
  return stopped;
}

bool SteppedRun::StoppedNow() {
  int status = 0;
  if (ended_ || ::waitpid(pid_, &status, WUNTRACED | WNOHANG) != pid_) return false;
  if (WIFSTOPPED(status)) return true;
  ended_ = true;
  if (WIFEXITED(status)) result_.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.Signal = WTERMSIG(status);
  return false;
}

void SteppedRun::Continue() {
  if (!ended_) ::kill(pid_, SIGCONT);
}

ProcessResult SteppedRun::Finish() {
  bool stopped = false;
  Continue();
  while (Wait(stopped) && stopped) Continue();
  return result_;
}

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

}  // namespace korvelin::testing
