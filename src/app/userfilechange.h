#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "app/guards.h"

namespace korvelin {

// A run's change of the user file: the file, open read/write, that the run
// holds locks on; the signals, held from its first change until the file is
// closed; and the news file it checks, none without AutoReset.
struct UserFileChange {
  explicit UserFileChange(const OpenFile* news);
  OpenFile File;
  const OpenFile* News;
  bool Emptier = false;  // holds the guard and the write lock exclusively
  // The news moment as this run last looked at it: none yet.
  std::int64_t NewsSeenAt = std::numeric_limits<std::int64_t>::max();
  std::optional<SignalHold> Hold;
};

// Empties the file under the locks of an emptying run, holding signals.
void EmptyLocked(UserFileChange& change);
// Closes the file, with signals held, and lets them go.
void FinishChange(UserFileChange& change);
// With the write lock held (and the guard shared, when guardShared): when
// the news file is newer, or was saved since this run last looked, takes the
// file for emptying unless this run already has, and empties it. True when
// it did. Asked right before a run changes the file, and again after each
// of its writes, which the run then redoes in the emptied file: so a save
// while a run writes is never lost, and no run leaves the user file as old
// as the news it has seen.
bool EmptyIfNewsIsNewer(UserFileChange& change, bool guardShared);

}  // namespace korvelin
