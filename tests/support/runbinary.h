#pragma once
// Runs the built program as its own process, as a login script would.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korvelin::testing {

struct ProcessResult {
  int ExitCode = -1;   // -1 when the process did not exit normally
  int Signal = 0;      // the signal that ended it, if any
  std::string Output;  // standard output, byte for byte
  bool TimedOut = false;
};

// The program under test: KORVELIN_PROGRAM from the environment when set,
// else the one this build made; the same for the build without locks
// (KORVELIN_UNLOCKED_PROGRAM).
std::string ProgramUnderTest();
std::string UnlockedProgramUnderTest();
// The build that stops itself at chosen points, for SteppedRun
// (KORVELIN_STOPPING_PROGRAM); a POSIX program only.
std::string StoppingProgramUnderTest();
// The command that starts the program, such as a Wine loader:
// KORVELIN_LAUNCHER from the environment when set, else the build's
// KORVELIN_TEST_LAUNCHER; its words are split at blanks, and the first one is
// a path. Empty when the program is started itself.
std::vector<std::string> Launcher();
// False when the program under test does not run as a POSIX process of its
// own (KORVELIN_PROGRAM_HOST, "posix" or "windows", from the environment or
// the build).
bool ProgramRunsOnPosix();

struct ProcessOptions {
  std::filesystem::path WorkingDirectory;
  std::string Program;                     // defaults to ProgramUnderTest()
  std::map<std::string, std::string> Env;  // the whole environment
  int UserId = -1;                         // run as this user (needs root)
  int TimeoutSeconds = 20;
  int SignalAfterMs = -1;  // send Signal this long after the start
  // Or as soon as the program waits in this kernel function (its wchan, such
  // as fcntl_setlk), and SignalAfterMs after the start at the latest: a
  // program that has come so far has its handlers in place, however slow
  // its start.
  std::string SignalOnceIn;
  int Signal = 0;
  long FileSizeLimit = -1;        // RLIMIT_FSIZE for the run; SIGXFSZ stays at its default
  std::string StdoutPath;         // standard output goes to this file (such as /dev/full)
  std::string StderrPath;         // standard error goes to this file
  bool StdoutReaderGone = false;  // standard output is a pipe whose reader has closed it
};

// One of many runs started at the same moment.
struct Launch {
  std::vector<std::string> Arguments;
  std::filesystem::path WorkingDirectory;  // empty: the common one
  int KillAfterUs = -1;                    // SIGKILL this long after the start
  std::string Program;  // empty: the common one; else a command of this machine, not launched
};

ProcessResult RunBinary(const std::vector<std::string>& arguments, const ProcessOptions& options);

// Starts every run at once (they wait at a common gate until all exist) and
// collects their exit codes; output goes to /dev/null.
std::vector<ProcessResult> RunConcurrently(const std::vector<Launch>& launches,
                                           const ProcessOptions& common);

// A run of the build that stops itself at chosen points (before creating a
// file, before waiting for the exclusive write lock), so that a test can act
// while it stands there. Output goes to /dev/null. Killed if still running
// when destroyed.
class SteppedRun {
 public:
  SteppedRun(const std::vector<std::string>& arguments, const ProcessOptions& options);
  ~SteppedRun();
  SteppedRun(const SteppedRun&) = delete;
  SteppedRun& operator=(const SteppedRun&) = delete;
  // Waits until the run stands at its next stop (true) or has ended (false).
  bool WaitForStop();
  // Without waiting: whether the run has come to a stop since last asked.
  bool StoppedNow();
  int Pid() const { return pid_; }
  void Continue();
  // Lets it go through every later stop to its end.
  ProcessResult Finish();

 private:
  // One change of state: stopped, ended, or nothing within the time left.
  bool Wait(bool& stopped);

  int pid_ = -1;
  bool ended_ = false;
  ProcessResult result_;
};

// Runs a shell command line and returns its exit status.
int Shell(const std::string& command);
bool RunningAsRoot();

}  // namespace korvelin::testing
