#include "userfile/userfile.h"

#include <optional>

#include "core/failstop.h"
#include "core/report.h"
#include "core/resources.h"
#include "userfile/autoreset.h"
#include "userfile/offsethint.h"
#include "userfile/recordscan.h"
#include "userfile/userfilechange.h"
#include "userfile/userfilelocks.h"
#include "util/shorttext.h"

namespace korvelin {
namespace {

// Puts the file back as it was before a write that did not complete, so that
// no fragment is left to stop every later login with 100.
void UndoFailedWrite(FileId file, std::uint64_t writeAt, bool appended,
                     const unsigned char* original) {
  std::size_t put = 0;
  if (Host().Seek(file, writeAt) != IoError::None) return;
  if (appended) {
    Host().Truncate(file);
  } else {
    Host().Write(file, original, kRecordSize, put);
  }
}

void PutRecord(const OpenFile& file, std::uint64_t writeAt, bool appended, const RecordBytes& bytes,
               const RecordBytes& original) {
  SeekFailStop(file, writeAt);
  std::size_t put = 0;
  int error = Host().Write(file.Id(), bytes.data(), bytes.size(), put);
  if (error == IoError::None && put < bytes.size()) error = IoError::ShortWrite;
  // A write cut short (disk full, quota, size limit) is undone; after any
  // other failure the file may not be trusted with more writes.
  if (error == IoError::ShortWrite) UndoFailedWrite(file.Id(), writeAt, appended, original.data());
  FailStopOn(file.Status(error));
}

void WriteRecord(const OpenFile& file, const UserRecord& user, std::uint64_t writeAt, bool appended,
                 const RecordBytes& original) {
  PutRecord(file, writeAt, appended, EncodeRecord(user), original);
}

bool SameName(const RecordBytes& a, const RecordBytes& b) {
  return NameMatcher(DecodeRecord(a.data()).Name).Matches(b.data()) && a[0] == b[0];
}

// The record at an offset, when the offset starts a record and the whole
// record there holds the name.
std::optional<ScanResult> RecordWithName(const OpenFile& file, const NameMatcher& name,
                                         std::uint64_t at) {
  if (at % kRecordSize != 0) return std::nullopt;
  ScanResult found;
  std::size_t got = 0;
  FailStopOn(ReadRecordsAt(file, at, found.Record.data(), kRecordSize, got));
  if (got != kRecordSize || !name.Matches(found.Record.data())) return std::nullopt;
  found.Found = true;
  found.Offset = at;
  return found;
}

// Under the write lock: what the file holds now where the scan's result
// rests on it. A record found must still be this user's; for a new user,
// the records appended since the scan are searched too. When the file is
// not what the scan saw (a run of an older release emptied it meanwhile),
// all of it is searched again. Nothing read outside the lock decides the
// write. A record still found needs no size: on a network file system the
// size is asked of the server, round trips that every other run waits for.
ScanResult Confirm(const OpenFile& file, const NameMatcher& name, const ScanResult& seen) {
  std::uint64_t from = 0;
  if (seen.Found) {
    if (auto now = RecordWithName(file, name, seen.Offset)) return *now;
  } else if (seen.HasLast) {
    RecordBytes last{};
    std::uint64_t at = seen.Offset - kRecordSize;
    std::size_t got = 0;
    FailStopOn(ReadRecordsAt(file, at, last.data(), kRecordSize, got));
    if (got == kRecordSize && SameName(last, seen.Last)) from = seen.Offset;
  }
  ScanResult now = ScanRecords(file, name, from, SizeFailStop(file));
  if (!now.Found && now.Fragment) RuntimeError(file.Status(IoError::ReadPastEnd));
  return now;
}

// Where the user's record is, as far as can be told without the write lock:
// at the hinted offset when the record there holds the name, else wherever
// a scan finds it. The hint is read before the size is asked, so that a
// login its hint serves asks nothing more (a read past the end finds
// nothing).
ScanResult FindUser(const OpenFile& file, const NameMatcher& name,
                    std::optional<std::uint64_t> hint) {
  if (hint) {
    if (auto found = RecordWithName(file, name, *hint)) return *found;
  }
  return ScanRecords(file, name, 0, SizeFailStop(file));
}

}  // namespace

void OverwriteRecord(const OpenFile& file, std::uint64_t at, const RecordBytes& bytes,
                     const RecordBytes& original) {
  PutRecord(file, at, false, bytes, original);
}

namespace {

// Opens the user file read/write, making it when there is none; exit 12 when
// neither can be done.
OpenFile CreateOrFail(bool& created) {
  const PathText& fileName = State().UserFileName;
  FileId id = kNoFile;
  if (CreateShared(fileName, id, created) != IoError::None) {
    Fail(LineText("Unable to create: ").Append(fileName), ExitCode::CannotCreate);
  }
  OpenFile file(id, fileName);
  UserFileOpened(file);
  return file;
}

}  // namespace

void CreateUserFile() {
  const PathText& fileName = State().UserFileName;
  // Emptied only once locked, so that a run counting at this moment never
  // writes past the new end and leaves a hole.
  bool created = false;
  OpenFile file = CreateOrFail(created);
  LockForEmptying(file);
  {
    SignalHold hold;
    TruncateFailStop(file);
    // As a change does: the write lock goes before the slow close.
    if (State().UserFileOnNetwork) {
      SyncFailStop(file);
      UnlockFailStop(file, LockByte::Write);
    }
    file.Close();
  }
  Inform(LineText(fileName).Append(", Created in current dir."));
}

void CreateMissingUserFile() {
  const PathText& fileName = State().UserFileName;
  bool created = false;
  OpenFile file = CreateOrFail(created);
  // Made with this run's umask: say so when other users cannot write it.
  bool ownerOnly = created && !Host().OthersMayWrite(file.Id());
  file.Close();
  if (created) Inform(LineText(fileName).Append(", Created in current dir."));
  if (ownerOnly) {
    Inform(LineText(fileName).Append(": only its owner may write it; others' logins end with 5"));
  }
}

void CountView(const OpenFile* news) {
  RunState& state = State();
  UserFileChange change(news);
  const OpenFile& file = change.File;
  const NameMatcher name(state.UserName);
  OffsetHint hint(file.Id(), state.UserName);

  // The scan holds the guard, not the write lock: other counting runs go on
  // meanwhile, and no run empties the file before this one has written.
  change.Slot = LockForScan(file);
  change.GuardShared = true;
  ScanResult seen = FindUser(file, name, hint.Offset());

  if (news != nullptr) QueueIfNewsIsNewer(change);
  if (!change.Emptier) LockForWriting(file);
  if (news != nullptr && EmptyIfNewsIsNewer(change)) seen = ScanResult{};
  std::uint64_t wroteAt = 0;
  for (int round = 1;; ++round) {
    ScanResult target = Confirm(file, name, seen);
    UserRecord user =
        target.Found ? DecodeRecord(target.Record.data()) : UserRecord{state.UserName, 0};
    state.MaxReached = user.Views >= state.MaxViews;
    if (!state.MaxReached) ++user.Views;
    if (!change.Hold) change.Hold.emplace();
    WriteRecord(file, user, target.Offset, !target.Found, target.Record);
    wroteAt = target.Offset;
    // A news file saved as this run wrote may carry the very time of the
    // write: then this run resets and counts again.
    bool again = news != nullptr && round < kMostResets && EmptyIfNewsIsNewer(change);
    if (!again) break;
    seen = ScanResult{};
  }
  FinishChange(change);
  hint.Keep(wroteAt);
}

}  // namespace korvelin
