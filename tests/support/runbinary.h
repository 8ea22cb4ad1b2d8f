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

struct ProcessOptions {
  std::filesystem::path WorkingDirectory;
  std::string Program;                     // defaults to the built korvelin
  std::map<std::string, std::string> Env;  // the whole environment
  int UserId = -1;                         // run as this user (needs root)
  int TimeoutSeconds = 20;
  int SignalAfterMs = -1;  // send Signal this long after the start
  int Signal = 0;
};

ProcessResult RunBinary(const std::vector<std::string>& arguments, const ProcessOptions& options);

// Runs a shell command line and returns its exit status.
int Shell(const std::string& command);
bool RunningAsRoot();

}  // namespace korvelin::testing
