// Console breaks (Ctrl-C, Ctrl-Break, closing the console, logging off) end
// the run with status 255 and no output, except while a write is under way:
// then the break waits for its end.

#include "platform/windows/windowshost.h"

namespace korvelin::windows {
namespace {

SRWLOCK gateLock = SRWLOCK_INIT;

// As _exit does on POSIX: no buffered output goes out, nothing else runs.
void EndWithBreakStatus() {
  ::TerminateProcess(::GetCurrentProcess(), 255);
}

BreakGate& ConsoleBreaks() {
  static BreakGate gate(EndWithBreakStatus);
  return gate;
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (ConsoleBreaks().Arrive()) {
    // Returning would let the system end the process (a closed console) or
    // the run go on as if the break had not come; the release ends it.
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

void InstallBreakHandler() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WindowsPlatform::HoldSignals(bool hold) {
  ConsoleBreaks().Hold(hold);
}

}  // namespace korvelin::windows
