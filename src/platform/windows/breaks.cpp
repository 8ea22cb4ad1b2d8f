#include "platform/windows/breaks.h"

#include "platform/windows/win32.h"

namespace korvelin {
namespace {

SRWLOCK gateLock = SRWLOCK_INIT;

// As _exit does on POSIX: no buffered output goes out, nothing else runs.
void EndWithBreakStatus() {
  ::TerminateProcess(::GetCurrentProcess(), 255);
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (ConsoleBreaks().Arrive()) {
    // Returning would let the system end the process (a closed console) or
    // the run go on without the break; the release ends it instead.
    for (;;) ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

// The run ends under the lock, so that a hold taken at the same moment
// cannot start a write that the end would cut short.
void BreakGate::Hold(bool hold) {
  ::AcquireSRWLockExclusive(&gateLock);
  held_ = hold;
  if (!hold && pending_) {
    pending_ = false;
    endRun_();
  }
  ::ReleaseSRWLockExclusive(&gateLock);
}

bool BreakGate::Arrive() {
  ::AcquireSRWLockExclusive(&gateLock);
  bool held = held_;
  if (held) {
    pending_ = true;
  } else {
    endRun_();
  }
  ::ReleaseSRWLockExclusive(&gateLock);
  return held;
}

BreakGate& ConsoleBreaks() {
  static BreakGate gate(EndWithBreakStatus);
  return gate;
}

void InstallBreakHandler() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace korvelin
