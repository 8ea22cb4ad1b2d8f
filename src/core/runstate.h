#pragma once
// The program-wide state of one run, and the exit codes that end it.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/iostatus.h"
#include "platform/platform.h"
#include "util/shorttext.h"

namespace korvelin {

namespace ExitCode {
constexpr int Nothing = 0;  // nothing to show, or a maintenance run finished
constexpr int ShowNews = 1;
constexpr int NewsFileMissing = 2;
constexpr int ParameterError = 10;
constexpr int ConfigError = 11;
constexpr int CannotCreate = 12;
constexpr int NoRecord = 13;  // --forget or --reset of a user who has no record
constexpr int KeyboardBreak = 255;
}  // namespace ExitCode

constexpr std::int32_t kLastValidDay = 876581;  // 3999-12-31
// A login never hangs: a run that waits this long for its locks while the
// file does not change (the runs ahead do not get on) gives up, and so does
// one that waited the longest wait in all, all its waits together.
constexpr int kLockWaitMs = 10'000;
constexpr int kLongestLockWaitMs = 60'000;

// Half the pause to all of it, so that runs that began together ask apart.
int Jittered(int pauseMs);

// What a run may still wait for its locks.
class LockBudget {
 public:
  explicit LockBudget(std::int64_t withoutProgressMs, std::int64_t allMs = kLongestLockWaitMs)
      : withoutProgressMs_(withoutProgressMs), fullMs_(withoutProgressMs), allMs_(allMs) {}
  void Charge(std::int64_t ms) {
    withoutProgressMs_ -= ms;
    allMs_ -= ms;
  }
  // The runs ahead got on: the time without progress starts again.
  void Progressed() { withoutProgressMs_ = fullMs_; }
  std::int64_t LeftMs() const {
    return std::max<std::int64_t>(0, std::min(withoutProgressMs_, allMs_));
  }

 private:
  std::int64_t withoutProgressMs_;
  std::int64_t fullMs_;
  std::int64_t allMs_;
};

// What a command line of long options asks for; None for every other.
enum class LongTask { None, Check, List, ListJson, Forget, ResetUser };

struct RunState {
  PathText ConfigFileName = "Korvelin.ini";
  PathText UserFileName = "Korvelin.usr";
  PathText NewsFileName = "Korvelin.txt";
  std::uint16_t MaxViews = 2;
  std::int32_t FirstDate = 0;
  std::int32_t LastDate = kLastValidDay;
  bool AutoReset = false;

  NameText UserName;
  bool UserNameGiven = false;
  bool QuietMode = false;
  bool ResetMode = false;
  bool ListMode = false;
  LongTask Long = LongTask::None;
  // The command line was read as long options: messages in UTF-8; and, for
  // a listing for scripts, errors on standard error.
  bool LongOptions = false;
  bool ErrorsToStandardError = false;
  // --check --as: the account whose rights the check takes; empty: none.
  PathText Account;
  // The account that keeps a protected user file (empty: none), and whether
  // its rights are closed to this run (a user's --check).
  PathText Keeper;
  bool KeptFromCaller = false;
  bool MaxReached = false;

  // A failure of an operation that is not fail-stop, waiting for the next one
  // that is, which reports it under the file it happened to.
  IoStatus Pending;
  // A runtime error line was written: the run ended with its number.
  bool RuntimeErrorShown = false;
  // The user file is on a network file system: the run reads it from the
  // server, syncs its writes before it lets a lock go, and asks for locks
  // without waiting in the request.
  bool UserFileOnNetwork = false;
  // What is left of the run's bound on waiting for locks.
  LockBudget LockWait{kLockWaitMs};
};

RunState& State();
Platform& Host();
// Fresh defaults for a new run on the given host.
void BeginRunState(Platform& host);

}  // namespace korvelin
