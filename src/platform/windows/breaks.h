#pragma once
// Console breaks (Ctrl-C, Ctrl-Break, closing the console window, logging
// off) end the run with status 255 and no output, except while a write is
// under way: then the break waits for its end.

namespace korvelin {

// Whether a break ends the run now or at the release of a hold. Breaks come
// on a thread of their own, so every step is under one lock.
class BreakGate {
 public:
  explicit BreakGate(void (*endRun)()) : endRun_(endRun) {}

  // On release, a break that came during the hold ends the run.
  void Hold(bool hold);
  // A break: ends the run at once unless held. True when it was held, and
  // the caller must keep the break's thread from returning until the end.
  bool Arrive();

 private:
  void (*endRun_)();
  bool held_ = false;
  bool pending_ = false;
};

// The gate that the installed console handler uses.
BreakGate& ConsoleBreaks();
void InstallBreakHandler();

}  // namespace korvelin
