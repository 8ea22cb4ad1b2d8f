#pragma once
// What a run holds while it changes the user file, and how it lets go.

#include <cstdint>
#include <limits>
#include <optional>

#include "core/resources.h"
#include "platform/platform.h"

namespace korvelin {

// A run's change of the user file: the file, open read/write, that the run
// holds locks on; the signals, held from its first change until the file is
// closed; and the news file it checks, none without AutoReset.
struct UserFileChange {
  explicit UserFileChange(const OpenFile* news);
  OpenFile File;
  const OpenFile* News;
  bool Emptier = false;      // holds the guard and the write lock exclusively
  bool GuardShared = false;  // a counting run between its scan and its write
  LockOffset Slot = 0;       // a counting run's slot
  // The news moment as this run last looked at it: none yet.
  std::int64_t NewsSeenAt = std::numeric_limits<std::int64_t>::max();
  std::optional<SignalHold> Hold;
};

// Lets what a counting run holds go (the write lock when writeHeld) and
// queues as an emptier; as LockForEmptying.
bool QueueAsEmptier(UserFileChange& change, bool writeHeld, std::int64_t leaveFrom);
// Empties the file under the locks of an emptying run, holding signals.
void EmptyLocked(UserFileChange& change);
// Closes the file, with signals held, and lets them go.
void FinishChange(UserFileChange& change);
}  // namespace korvelin
