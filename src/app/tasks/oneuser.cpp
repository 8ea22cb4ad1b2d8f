#include "app/tasks/oneuser.h"

#include <vector>

#include "app/setup/filelocation.h"
#include "core/failstop.h"
#include "core/report.h"
#include "core/runstate.h"
#include "userfile/recordscan.h"
#include "userfile/userfile.h"
#include "userfile/userfilechange.h"
#include "userfile/userfilelocks.h"
#include "userfile/userrecord.h"
#include "util/text.h"

namespace korvelin {
namespace {

// Every record of the user before `size`, in file order: one, or more where
// a mix with an older release stored the user twice. (On a network file
// system a scan reads on past the size it is given.)
std::vector<std::uint64_t> RecordsOf(const OpenFile& file, const NameMatcher& name,
                                     std::uint64_t size) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t from = 0; from < size;) {
    ScanResult result = ScanRecords(file, name, from, size);
    if (result.Found && result.Offset >= size) break;
    if (result.Fragment) RuntimeError(file.Status(IoError::ReadPastEnd));
    if (result.Found) {
      found.push_back(result.Offset);
      from = result.Offset + kRecordSize;
    } else {
      // A read cut short is read on, as long as it brought something.
      if (result.Offset <= from) RuntimeError(file.Status(IoError::ReadPastEnd));
      from = result.Offset;
    }
  }
  return found;
}

RecordBytes RecordAt(const OpenFile& file, std::uint64_t offset) {
  RecordBytes bytes{};
  std::size_t got = ReadAtFailStop(file, offset, bytes.data(), bytes.size());
  if (got != bytes.size()) RuntimeError(file.Status(IoError::ReadPastEnd));
  return bytes;
}

// The last record moves into each gap, from the last gap back, and the file
// ends one record sooner each time: no rewrite of the file, whatever its
// size. The order of the other users changes; hints that point at a moved
// record are checked as always and found stale.
// A file that cannot be shortened gets the gap's record back, so that no
// user is left stored twice.
void Forget(const OpenFile& file, const std::vector<std::uint64_t>& records, std::uint64_t size) {
  for (auto at = records.rbegin(); at != records.rend(); ++at) {
    std::uint64_t last = size - kRecordSize;
    RecordBytes gap = RecordAt(file, *at);
    if (*at != last) OverwriteRecord(file, *at, RecordAt(file, last), gap);
    int error = Host().Seek(file.Id(), last);
    if (error == IoError::None) error = Host().Truncate(file.Id());
    if (error != IoError::None) {
      std::size_t put = 0;
      if (*at != last && Host().Seek(file.Id(), *at) == IoError::None) {
        Host().Write(file.Id(), gap.data(), gap.size(), put);
      }
      RuntimeError(file.Status(error));
    }
    size = last;
  }
}

// A forget cannot move a record in one step: a kill between the move and
// the shortening leaves the moved record twice, byte for byte, the copy at
// the end. Such a copy is dropped first, which loses nothing (a search
// counts the first); so is one that a mix with an older release made.
std::uint64_t DropCopyAtTheEnd(UserFileChange& change, std::uint64_t size) {
  const OpenFile& file = change.File;
  if (size < 2 * kRecordSize) return size;
  std::uint64_t last = size - kRecordSize;
  RecordBytes copy = RecordAt(file, last);
  std::vector<std::uint64_t> same =
      RecordsOf(file, NameMatcher(DecodeRecord(copy.data()).Name), last);
  for (std::uint64_t at : same) {
    if (RecordAt(file, at) != copy) continue;
    if (!change.Hold) change.Hold.emplace();
    SeekFailStop(file, last);
    TruncateFailStop(file);
    Inform(LineText(DecodeRecord(copy.data()).Name.View()).Append(": the copy at the end removed"));
    return last;
  }
  return size;
}

void ClearViews(const OpenFile& file, const std::vector<std::uint64_t>& records) {
  for (std::uint64_t at : records) {
    RecordBytes before = RecordAt(file, at);
    UserRecord record = DecodeRecord(before.data());
    record.Views = 0;
    OverwriteRecord(file, at, EncodeRecord(record), before);
  }
}

}  // namespace

void ChangeOneUser(bool forget) {
  RunState& state = State();
  LineText who(state.UserName.View());
  if (!FindFile(Host(), state.UserFileName)) {
    Fail(LineText(state.UserFileName).Append(" not found"), ExitCode::NoRecord);
  }
  UserFileChange change(nullptr);
  const OpenFile& file = change.File;
  // What excludes every login, /R, /L and the release before this one.
  LockForEmptying(file);
  change.Emptier = true;
  std::uint64_t size = SizeFailStop(file);
  if (size % kRecordSize != 0) RuntimeError(file.Status(IoError::ReadPastEnd));
  if (forget) size = DropCopyAtTheEnd(change, size);
  std::vector<std::uint64_t> records = RecordsOf(file, NameMatcher(state.UserName), size);
  if (records.empty()) {
    FinishChange(change);
    Fail(who.Append(" has no record in ").Append(state.UserFileName), ExitCode::NoRecord);
  }
  change.Hold.emplace();
  if (forget) {
    Forget(file, records, size);
  } else {
    ClearViews(file, records);
  }
  FinishChange(change);
  who.Append(forget ? ": record removed" : ": views set to 0");
  if (records.size() > 1)
    who.Append(" (")
        .Append(IntToText(static_cast<std::int32_t>(records.size())))
        .Append(" records)");
  Inform(who);
}

}  // namespace korvelin
