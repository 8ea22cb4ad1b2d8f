#include "app/userfile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/criteria.h"
#include "app/guards.h"
#include "app/offsethint.h"
#include "app/report.h"
#include "app/userfilelocks.h"
#include "util/shorttext.h"

namespace korvelin {

unsigned char recordBlock[kBlockBytes];

namespace {

// Helpers only for files where each has megabytes to read, as a thread
// takes a tenth of a millisecond or more to start; more than a few gain
// nothing, as they share the bandwidth of memory. They read smaller blocks,
// on their own stacks, so that the work spreads evenly and memory stays
// small.
constexpr std::uint64_t kBytesPerHelper = 3 << 20;
constexpr unsigned kMostHelpers = 4;
constexpr std::size_t kHelperBlockBytes = 3641 * kRecordSize;  // about 64 KiB
constexpr std::uint64_t kNoBlock = std::numeric_limits<std::uint64_t>::max();
// A large file on a crowded machine is scanned by a thread of low priority
// while the run's own thread waits: in a storm of logins, a run that holds
// the write lock, or is handed it, then gets a processor before the many
// runs that scan, and the lock passes on at once instead of waiting for
// their time slices. Below this size neither helpers nor the background pay.
constexpr std::uint64_t kBackgroundBytes = 6 << 20;

}  // namespace

int ReadRecordsAt(FileId file, std::uint64_t at, unsigned char* buffer, std::size_t want,
                  std::size_t& got) {
  int error = Host().ReadAt(file, at, buffer, want, got);
  if (error != IoError::None || got == want || !State().UserFileOnNetwork) return error;
  for (int retry = 0; retry < 3; ++retry) {
    std::uint64_t size = 0;
    if (int failed = Host().Size(file, size)) return failed;
    if (size <= at + got) return IoError::None;
    std::size_t more = 0;
    if (int failed = Host().ReadAt(file, at + got, buffer + got, want - got, more)) return failed;
    got += more;
    if (got == want) return IoError::None;
  }
  return IoError::ReadPastEnd;
}

namespace {

// One scan shared by the run's thread and its helpers. Blocks are handed
// out in file order; the earliest block where something happened (the name
// found, a read failed, the records ended) decides, as it would for a
// reader going through them one by one, and no block after it is read.
class SharedScan {
 public:
  SharedScan(FileId file, const NameMatcher& name, std::uint64_t from, std::uint64_t to,
             unsigned helpers)
      : file_(file),
        name_(name),
        from_(from),
        to_(to),
        blockBytes_(helpers > 0 ? kHelperBlockBytes : kBlockBytes) {
    outcome_.Offset = from;
    outcome_.AtBound = true;  // nothing read: the records may go on from here
  }

  // Reads and searches blocks until none is left that could matter.
  void Work(unsigned char* buffer) {
    for (;;) {
      std::uint64_t index = next_.fetch_add(1);
      std::uint64_t at = from_ + index * blockBytes_;
      if (at >= to_ || index > decided_.load()) return;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes_, to_ - at));
      std::size_t got = 0;
      int error = ReadRecordsAt(file_, at, buffer, want, got);
      std::size_t whole = got / kRecordSize * kRecordSize;
      ScanResult result;
      if (error != IoError::None) {
        Decide(index, result, error);
      } else if (const unsigned char* hit = FindName(buffer, buffer + whole, name_)) {
        result.Found = true;
        result.Offset = at + static_cast<std::uint64_t>(hit - buffer);
        std::copy_n(hit, kRecordSize, result.Record.begin());
        Decide(index, result, IoError::None);
      } else if (whole < want || at + want == to_) {
        // The records end in this block, or the block ends where the scan
        // was to end.
        result.Offset = at + whole;
        result.Fragment = whole < got;
        result.AtBound = got == want;
        if (whole > 0) {
          result.HasLast = true;
          std::copy_n(buffer + whole - kRecordSize, kRecordSize, result.Last.begin());
        }
        Decide(index, result, IoError::None);
      }
    }
  }

  ScanResult Outcome(int& error) const {
    error = error_;
    return outcome_;
  }

 private:
  void Decide(std::uint64_t index, const ScanResult& result, int error) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (index >= decided_.load()) return;
    outcome_ = result;
    error_ = error;
    decided_.store(index);
  }

  FileId file_;
  const NameMatcher& name_;
  std::uint64_t from_;
  std::uint64_t to_;
  std::size_t blockBytes_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> decided_{kNoBlock};
  std::mutex mutex_;
  ScanResult outcome_;
  int error_ = IoError::None;
};

unsigned HelpersFor(std::uint64_t bytes, const ReadPlan& plan) {
  std::uint64_t byBytes = bytes / kBytesPerHelper;
  if (byBytes < 2 || plan.Threads <= 1) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>({plan.Threads - 1, byBytes, kMostHelpers}));
}

void Help(SharedScan& scan) {
  unsigned char buffer[kHelperBlockBytes];
  scan.Work(buffer);
}

// A host that refuses another thread gets a scan by fewer threads.
std::thread Start(void (*work)(SharedScan&), SharedScan& scan) {
  try {
    return std::thread(work, std::ref(scan));
  } catch (const std::system_error&) {
    return std::thread();
  }
}

void Idle(SharedScan&) {}

void ScanInBackground(SharedScan& scan) {
  Host().LowerThreadPriority();
  scan.Work(recordBlock);
}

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

void PutRecord(FileId file, std::uint64_t writeAt, bool appended, const RecordBytes& bytes,
               const RecordBytes& original) {
  const PathText& fileName = State().UserFileName;
  SeekFailStop(file, writeAt, fileName);
  std::size_t put = 0;
  int error = Host().Write(file, bytes.data(), bytes.size(), put);
  if (error == IoError::None && put < bytes.size()) error = IoError::ShortWrite;
  // A write cut short (disk full, quota, size limit) is undone; after any
  // other failure the file may not be trusted with more writes.
  if (error == IoError::ShortWrite) UndoFailedWrite(file, writeAt, appended, original.data());
  if (error != IoError::None) RuntimeError(error, fileName);
}

void WriteRecord(FileId file, std::uint64_t writeAt, bool appended, const RecordBytes& original) {
  PutRecord(file, writeAt, appended, EncodeRecord(State().CurrentUser), original);
}

bool SameName(const RecordBytes& a, const RecordBytes& b) {
  return NameMatcher(DecodeRecord(a.data()).Name).Matches(b.data()) && a[0] == b[0];
}

// The record at an offset, when the offset starts a record and the whole
// record there holds the name.
std::optional<ScanResult> RecordWithName(FileId file, const NameMatcher& name, std::uint64_t at) {
  if (at % kRecordSize != 0) return std::nullopt;
  ScanResult found;
  std::size_t got = 0;
  FailStopOn(ReadRecordsAt(file, at, found.Record.data(), kRecordSize, got), State().UserFileName);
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
// write.
ScanResult Confirm(FileId file, const NameMatcher& name, const ScanResult& seen) {
  const PathText& fileName = State().UserFileName;
  std::uint64_t size = SizeFailStop(file, fileName);
  std::uint64_t from = 0;
  if (seen.Found) {
    if (auto now = RecordWithName(file, name, seen.Offset)) return *now;
  } else if (seen.HasLast) {
    RecordBytes last{};
    std::uint64_t at = seen.Offset - kRecordSize;
    std::size_t got = 0;
    FailStopOn(ReadRecordsAt(file, at, last.data(), kRecordSize, got), fileName);
    if (got == kRecordSize && SameName(last, seen.Last)) from = seen.Offset;
  }
  ScanResult now = ScanRecords(file, name, from, size);
  if (!now.Found && now.Fragment) RuntimeError(IoError::ReadPastEnd, fileName);
  return now;
}

// Where the user's record is, as far as can be told without the write lock:
// at the hinted offset when the record there holds the name, else wherever
// a scan finds it.
ScanResult FindUser(FileId file, const NameMatcher& name, std::optional<std::uint64_t> hint) {
  const PathText& fileName = State().UserFileName;
  std::uint64_t size = SizeFailStop(file, fileName);
  if (hint && *hint < size) {
    if (auto found = RecordWithName(file, name, *hint)) return *found;
  }
  return ScanRecords(file, name, 0, size);
}

}  // namespace

void OverwriteRecord(FileId file, std::uint64_t at, const RecordBytes& bytes,
                     const RecordBytes& original) {
  PutRecord(file, at, false, bytes, original);
}

RecordBytes EncodeRecord(const UserRecord& record) {
  RecordBytes bytes{};
  bytes[0] = static_cast<unsigned char>(record.Name.Length());
  std::copy_n(record.Name.View().data(), record.Name.Length(), bytes.begin() + 1);
  bytes[16] = static_cast<unsigned char>(record.Views & 0xFF);
  bytes[17] = static_cast<unsigned char>(record.Views >> 8);
  return bytes;
}

UserRecord DecodeRecord(const unsigned char* bytes) {
  UserRecord record;
  std::size_t length = std::min<std::size_t>(bytes[0], NameText::kCapacity);
  record.Name = std::string_view(reinterpret_cast<const char*>(bytes + 1), length);
  record.Views = static_cast<std::uint16_t>(bytes[16] | (bytes[17] << 8));
  return record;
}

NameMatcher::NameMatcher(const NameText& name) {
  unsigned char field[16] = {};
  unsigned char mask[16] = {};
  field[0] = static_cast<unsigned char>(name.Length());
  std::copy_n(name.View().data(), name.Length(), field + 1);
  std::fill_n(mask, name.Length() + 1, 0xFF);
  std::memcpy(pattern_, field, sizeof field);
  std::memcpy(mask_, mask, sizeof mask);
}

const unsigned char* FindName(const unsigned char* begin, const unsigned char* end,
                              const NameMatcher& name) {
  const unsigned char* candidate = begin;
  constexpr std::size_t kStep = 4 * kRecordSize;
  while (candidate < end) {
    // Four records a step while none of them can match ...
    while (static_cast<std::size_t>(end - candidate) >= kStep &&
           name.FirstWordDifference(candidate) &&
           name.FirstWordDifference(candidate + kRecordSize) &&
           name.FirstWordDifference(candidate + 2 * kRecordSize) &&
           name.FirstWordDifference(candidate + 3 * kRecordSize)) {
      candidate += kStep;
    }
    // ... then the (at most) four that might, exactly.
    const unsigned char* stop =
        candidate + std::min<std::size_t>(kStep, static_cast<std::size_t>(end - candidate));
    for (; candidate < stop; candidate += kRecordSize) {
      if (name.Matches(candidate)) return candidate;
    }
  }
  return nullptr;
}

namespace {

ScanResult ScanRange(FileId file, const NameMatcher& name, std::uint64_t from, std::uint64_t to) {
  bool large = to - from >= kBackgroundBytes;
  ReadPlan plan = large ? Host().PlanReads() : ReadPlan{};
  unsigned helpers = HelpersFor(to - from, plan);
  SharedScan scan(file, name, from, to, helpers);
  // The first thread a process starts tends to be placed beside its
  // creator and to run only once that is done (measured on Linux: near a
  // millisecond); one that does nothing takes that place.
  std::thread threads[kMostHelpers + 1];
  if (helpers > 0) threads[0] = Start(Idle, scan);
  for (unsigned i = 1; i <= helpers; ++i) threads[i] = Start(Help, scan);
  std::thread background;
  if (helpers == 0 && plan.Crowded) background = Start(ScanInBackground, scan);
  if (background.joinable()) {
    background.join();
  } else {
    scan.Work(recordBlock);
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  int error = IoError::None;
  ScanResult result = scan.Outcome(error);
  if (error != IoError::None) RuntimeError(error, State().UserFileName);
  return result;
}

}  // namespace

ScanResult ScanRecords(FileId file, const NameMatcher& name, std::uint64_t from, std::uint64_t to) {
  ScanResult result = ScanRange(file, name, from, to);
  // On to where a read finds nothing: a network file system's client may
  // give a size from its cache while the file grew at another workstation.
  // A local file's size is the file's.
  while (!result.Found && result.AtBound && State().UserFileOnNetwork) {
    ScanResult next = ScanRange(file, name, result.Offset, result.Offset + kBlockBytes);
    if (!next.Found && !next.HasLast && result.HasLast) {
      next.HasLast = true;
      next.Last = result.Last;
    }
    result = next;
  }
  return result;
}

RecordReader::RecordReader(FileId file, std::string_view fileName, bool lockEachBlock)
    : file_(file), fileName_(fileName), lockEachBlock_(lockEachBlock) {
  // A file locked too long ends the run before anything is read from it.
  if (lockEachBlock_) {
    AwaitLock(file_, LockByte::Write, LockKind::Shared);
    UnlockFailStop(file_, LockByte::Write, fileName_);
  }
}

const unsigned char* RecordReader::Next() {
  if ((index_ + 1) * kRecordSize > blockBytes_) {
    if (blockBytes_ % kRecordSize != 0) RuntimeError(IoError::ReadPastEnd, fileName_);
    if (!ReadBlock()) return nullptr;
    if (blockBytes_ < kRecordSize) RuntimeError(IoError::ReadPastEnd, fileName_);
  }
  return recordBlock + kRecordSize * index_++;
}

bool RecordReader::ReadBlock() {
  // On to where a read finds nothing, not to a size, which a network file
  // system's client may give from a cache while the file grew elsewhere.
  std::uint64_t next = blockOffset_ + blockBytes_;
  std::size_t want = sizeof recordBlock;
  if (lockEachBlock_) AwaitLock(file_, LockByte::Write, LockKind::Shared);
  std::size_t got = ReadFailStop(file_, recordBlock, want, fileName_);
  if (lockEachBlock_) UnlockFailStop(file_, LockByte::Write, fileName_);
  if (got == 0) return false;  // the end of the file
  blockOffset_ = next;
  blockBytes_ = got;
  index_ = 0;
  return true;
}

UserFileChange::UserFileChange(const OpenFile* news)
    : File(State().UserFileName, OpenMode::ReadWrite, Links::Refuse), News(news) {
  State().DataFileMode = OpenMode::ReadWrite;
  UserFileOpened(File.Id());
}

void EmptyLocked(UserFileChange& change) {
  const PathText& fileName = State().UserFileName;
  if (!change.Hold) change.Hold.emplace();
  SeekFailStop(change.File.Id(), 0, fileName);
  TruncateFailStop(change.File.Id(), fileName);
}

void FinishChange(UserFileChange& change) {
  // What this run changed is at the server before its locks go with the close.
  if (change.Hold && State().UserFileOnNetwork)
    SyncFailStop(change.File.Id(), State().UserFileName);
  if (!change.Hold) change.Hold.emplace();
  change.File.Close();
  change.Hold.reset();
  State().DataFileMode = OpenMode::ReadOnly;
}

bool EmptyIfNewsIsNewer(UserFileChange& change, bool guardShared) {
  FileId file = change.File.Id();
  std::int64_t moment = NewsMoment(*change.News);
  // Saved since this run last looked, that is while it wrote, and stamped no
  // later than its write: no other run can tell, so this one must act.
  bool savedMeanwhile = moment != 0 && moment > change.NewsSeenAt;
  if (moment != 0) change.NewsSeenAt = moment;
  if (!savedMeanwhile && !NewsIsNewer(moment, file)) return false;
  if (!change.Emptier) {
    // Emptying needs the guard to itself: let go, queue as an emptier, and
    // decide again, as another run may have emptied the file meanwhile.
    UnlockUserFile(file, LockByte::Write);
    if (guardShared) UnlockUserFile(file, LockByte::Guard);
    LockForEmptying(file);
    change.Emptier = true;
    std::int64_t now = NewsMoment(*change.News);
    if (now != 0) change.NewsSeenAt = now;
    bool stillMine = savedMeanwhile && now == moment;
    if (!stillMine && !NewsIsNewer(now, file)) return false;
  }
  EmptyLocked(change);
  return true;
}

namespace {

// Opens the user file read/write, making it when there is none; exit 12 when
// neither can be done.
OpenFile CreateOrFail(bool& created) {
  const PathText& fileName = State().UserFileName;
  FileId id = kNoFile;
  if (Host().Create(fileName, id, created) != IoError::None) {
    Fail(LineText("Unable to create: ").Append(fileName), ExitCode::CannotCreate);
  }
  OpenFile file(id, fileName);
  UserFileOpened(id);
  return file;
}

}  // namespace

void CreateUserFile() {
  const PathText& fileName = State().UserFileName;
  // Emptied only once locked, so that a run counting at this moment never
  // writes past the new end and leaves a hole.
  bool created = false;
  OpenFile file = CreateOrFail(created);
  LockForEmptying(file.Id());
  {
    SignalHold hold;
    TruncateFailStop(file.Id(), fileName);
    if (State().UserFileOnNetwork) SyncFailStop(file.Id(), fileName);
    file.Close();
  }
  Inform(LineText(fileName).Append(", Created in current dir."));
}

void CreateMissingUserFile() {
  const PathText& fileName = State().UserFileName;
  bool created = false;
  OpenFile file = CreateOrFail(created);
  file.Close();
  if (created) Inform(LineText(fileName).Append(", Created in current dir."));
}

void CountView(const OpenFile* news) {
  RunState& state = State();
  UserFileChange change(news);
  FileId file = change.File.Id();
  const NameMatcher name(state.UserName);
  OffsetHint hint(file, state.UserName);

  // The scan holds the guard, not the write lock: other counting runs go on
  // meanwhile, and no run empties the file before this one has written.
  LockForScan(file);
  ScanResult seen = FindUser(file, name, hint.Offset());

  LockUserFile(file, LockByte::Write, LockKind::Exclusive);
  if (news != nullptr && EmptyIfNewsIsNewer(change, true)) seen = ScanResult{};
  std::uint64_t wroteAt = 0;
  for (int round = 1;; ++round) {
    ScanResult target = Confirm(file, name, seen);
    state.CurrentUser =
        target.Found ? DecodeRecord(target.Record.data()) : UserRecord{state.UserName, 0};
    state.MaxReached = state.CurrentUser.Views >= state.MaxViews;
    if (!state.MaxReached) ++state.CurrentUser.Views;
    if (!change.Hold) change.Hold.emplace();
    WriteRecord(file, target.Offset, !target.Found, target.Record);
    wroteAt = target.Offset;
    // A news file saved as this run wrote may carry the very time of the
    // write: then this run resets and counts again.
    bool again = news != nullptr && round < kMostResets && EmptyIfNewsIsNewer(change, true);
    if (!again) break;
    seen = ScanResult{};
  }
  FinishChange(change);
  hint.Keep(wroteAt);
}

}  // namespace korvelin
