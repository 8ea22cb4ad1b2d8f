#include "userfile/recordscan.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/report.h"
#include "core/runstate.h"

namespace korvelin {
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
// Asks for the size again at most this often for a read that stops short,
// pausing 1 ms and then twice as long each time it learns nothing new.
constexpr int kRereads = 8;
// A large file on a crowded machine is scanned by a thread of low priority
// while the run's own thread waits: in a storm of logins, a run that holds
// the write lock, or is handed it, then gets a processor before the many
// runs that scan, and the lock passes on at once instead of waiting for
// their time slices. Below this size neither helpers nor the background pay.
constexpr std::uint64_t kBackgroundBytes = 6 << 20;

}  // namespace

IoStatus ReadRecordsAt(const OpenFile& file, std::uint64_t at, unsigned char* buffer,
                       std::size_t want, std::size_t& got) {
  int error = Host().ReadAt(file.Id(), at, buffer, want, got);
  if (error != IoError::None || got == want || !State().UserFileOnNetwork)
    return file.Status(error);
  // A read that stops short of the size the server gives is read on. An
  // end inside a record, by the read and the size alike, is taken for a
  // moment when the client is behind its server, and asked again after a
  // pause, up to a quarter of a second, before it counts as a record cut
  // short: on GlusterFS with direct I/O, runs among 64 new users through
  // two mounts ended 100 in 2 rounds of about 190, no record cut short.
  for (int retry = 0, pauseMs = 1; retry < kRereads; ++retry) {
    std::uint64_t size = 0;
    if (int failed = Host().Size(file.Id(), size)) return file.Status(failed);
    bool between = (at + got) % kRecordSize == 0;
    if (size <= at + got && between) return {};
    if (size > at + got) {
      std::size_t more = 0;
      if (int failed = Host().ReadAt(file.Id(), at + got, buffer + got, want - got, more)) {
        return file.Status(failed);
      }
      got += more;
      if (got == want) return {};
      if (more > 0) continue;
    }
    Host().Pause(pauseMs);
    pauseMs *= 2;
  }
  return file.Status(IoError::ReadPastEnd);
}

namespace {

// One scan shared by the run's thread and its helpers. Blocks are handed
// out in file order; the earliest block where something happened (the name
// found, a read failed, the records ended) decides, as it would for a
// reader going through them one by one, and no block after it is read.
class SharedScan {
 public:
  SharedScan(const OpenFile& file, const NameMatcher& name, std::uint64_t from, std::uint64_t to,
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
  void ReadAndSearchBlocks(unsigned char* buffer) {
    for (;;) {
      std::uint64_t index = next_.fetch_add(1);
      std::uint64_t at = from_ + index * blockBytes_;
      if (at >= to_ || index > decided_.load()) return;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes_, to_ - at));
      std::size_t got = 0;
      IoStatus read = ReadRecordsAt(file_, at, buffer, want, got);
      std::size_t whole = got / kRecordSize * kRecordSize;
      ScanResult result;
      if (!read.Ok()) {
        KeepIfEarliest(index, result, read);
      } else if (const unsigned char* hit = FindName(buffer, buffer + whole, name_)) {
        result.Found = true;
        result.Offset = at + static_cast<std::uint64_t>(hit - buffer);
        std::copy_n(hit, kRecordSize, result.Record.begin());
        KeepIfEarliest(index, result, {});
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
        KeepIfEarliest(index, result, {});
      }
    }
  }

  ScanResult Outcome(IoStatus& status) const {
    status = status_;
    return outcome_;
  }

 private:
  void KeepIfEarliest(std::uint64_t index, const ScanResult& result, const IoStatus& status) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (index >= decided_.load()) return;
    outcome_ = result;
    status_ = status;
    decided_.store(index);
  }

  const OpenFile& file_;
  const NameMatcher& name_;
  std::uint64_t from_;
  std::uint64_t to_;
  std::size_t blockBytes_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> decided_{kNoBlock};
  std::mutex mutex_;
  ScanResult outcome_;
  IoStatus status_;
};

unsigned HelpersFor(std::uint64_t bytes, const ReadPlan& plan) {
  std::uint64_t byBytes = bytes / kBytesPerHelper;
  if (byBytes < 2 || plan.Threads <= 1) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>({plan.Threads - 1, byBytes, kMostHelpers}));
}

void ScanAsHelper(SharedScan& scan) {
  unsigned char buffer[kHelperBlockBytes];
  scan.ReadAndSearchBlocks(buffer);
}

// A host that refuses another thread gets a scan by fewer threads.
std::thread StartThread(void (*work)(SharedScan&), SharedScan& scan) {
  try {
    return std::thread(work, std::ref(scan));
  } catch (const std::system_error&) {
    return std::thread();
  }
}

void DoNothing(SharedScan&) {}

void ScanInBackground(SharedScan& scan) {
  Host().LowerThreadPriority();
  scan.ReadAndSearchBlocks(recordBlock);
}

ScanResult ScanRange(const OpenFile& file, const NameMatcher& name, std::uint64_t from,
                     std::uint64_t to) {
  bool large = to - from >= kBackgroundBytes;
  ReadPlan plan = large ? Host().PlanReads() : ReadPlan{};
  unsigned helpers = HelpersFor(to - from, plan);
  SharedScan scan(file, name, from, to, helpers);
  // The first thread a process starts tends to be placed beside its
  // creator and to run only once that is done (measured on Linux: near a
  // millisecond); one that does nothing takes that place.
  std::thread threads[kMostHelpers + 1];
  if (helpers > 0) threads[0] = StartThread(DoNothing, scan);
  for (unsigned i = 1; i <= helpers; ++i) threads[i] = StartThread(ScanAsHelper, scan);
  std::thread background;
  if (helpers == 0 && plan.Crowded) background = StartThread(ScanInBackground, scan);
  if (background.joinable()) {
    background.join();
  } else {
    scan.ReadAndSearchBlocks(recordBlock);
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  IoStatus status;
  ScanResult result = scan.Outcome(status);
  if (!status.Ok()) RuntimeError(status);
  return result;
}

}  // namespace

ScanResult ScanRecords(const OpenFile& file, const NameMatcher& name, std::uint64_t from,
                       std::uint64_t to) {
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

}  // namespace korvelin
