#pragma once
// How runs share the user file: the bytes they lock, in what order, and how
// they wait for them. docs/locking.md tells the whole protocol and why it
// holds; hosts that share one directory exclude each other only if all of
// them follow it, so never change a byte here alone.

#include <cstdint>

#include "core/resources.h"
#include "core/runstate.h"
#include "platform/platform.h"

namespace korvelin {

inline constexpr std::uint64_t kSlotCount = 64;

// Far beyond any user file (60 million users), so records are never locked
// and readers on hosts with mandatory locks wait instead of failing. Runs
// take them in the order slot, turnstile, guard, write.
namespace LockByte {
// Every change is made holding it exclusively. Releases before this one took
// it, and only it, for each of their changes (and a listing takes it shared
// for each block it reads): so old and new runs never write at once.
inline constexpr LockOffset Write = 0x40000000;
// The first of the slots: a counting run holds one of them exclusively from
// before anything else to the end of its change, so that only so many runs
// scan at once and the others wait in the kernel holding nothing.
inline constexpr LockOffset FirstSlot = 0x40000040;
// The turnstile and the guard have a byte for each slot, which only the
// slot's holder locks, so that no two counting runs hold one byte at once: a
// Samba server keeps a shared lock that one of its client's runs let go in
// force while another run of that client holds the same byte.
//
// Held exclusively as one by an emptying run while it waits for the guard;
// a counting run passes its slot's byte, shared, on its way to the guard:
// counting runs that come later queue behind the emptier instead of
// starving it.
inline constexpr LockRange Turnstile{FirstSlot + kSlotCount, kSlotCount};
// Its slot's byte held shared by a counting run from before its scan until
// its write is done, and all of them exclusively by a run that empties the
// file: no file is emptied under a run between its scan and its write.
inline constexpr LockRange Guard{FirstSlot + 2 * kSlotCount, kSlotCount};
}  // namespace LockByte
// How many slots a run tries, from its own on, before it queues on its own.
inline constexpr std::uint64_t kSlotTries = 4;

// The slot of a run whose pick is `pick`, `step` slots on.
constexpr LockOffset SlotByte(std::uint64_t pick, std::uint64_t step) {
  return LockByte::FirstSlot + (pick + step) % kSlotCount;
}
// A slot's own byte of the turnstile or of the guard.
constexpr LockOffset ByteOfSlot(LockRange range, LockOffset slot) {
  return range.First + (slot - LockByte::FirstSlot);
}
// A run's own slot: the process id, spread so that ids in steps of one
// (POSIX) or of four (Windows) fall on different slots alike.
constexpr std::uint64_t SlotPick(std::uint64_t processId) {
  return (processId * 0x9E3779B97F4A7C15ull) >> 58;
}

// Notes where the user file just opened is stored; on a network file system
// its reads come from the server from now on.
void UserFileOpened(const OpenFile& file);

// Every change of the file is made holding the write lock exclusively,
// within what is left of the run's budget.
void LockForWriting(const OpenFile& file);
// The listing's lock for one block it reads: the write lock, shared, within
// a budget of its own; and letting it go.
void LockListingBlock(const OpenFile& file);
void UnlockListingBlock(const OpenFile& file);

// A counting run's way to its scan: a slot, kept to the end of the change,
// then the turnstile, passed by the slot's byte, then the slot's byte of the
// guard, held shared. Gives the slot.
LockOffset LockForScan(const OpenFile& file);
// Takes the file from every other run: the turnstile, the guard and the
// write lock, all exclusively. Counting runs that come later queue at the
// turnstile while the ones between their scan and their write finish; when
// one of these does not go on, the turnstile is let go now and then, so that
// the logins behind it count meanwhile. With doneFrom, a news moment: leaves
// the turnstile's queue instead (false, holding none of these) once the
// file's time is no older than it, as another run emptied the file for that
// news.
bool LockForEmptying(const OpenFile& file, std::int64_t doneFrom = 0);
// What a counting run holds as it must empty the file.
struct CountingLocks {
  bool Write = false;
  bool GuardShared = false;
  LockOffset Slot = 0;  // the slot whose byte of the guard it holds
};
// Lets those go and queues as an emptier, keeping its slot; as
// LockForEmptying.
bool BecomeEmptier(const OpenFile& file, CountingLocks held, std::int64_t doneFrom);

}  // namespace korvelin
