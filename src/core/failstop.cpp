#include "core/failstop.h"

#include "core/report.h"
#include "core/runstate.h"

namespace korvelin {

std::uint64_t SizeFailStop(const OpenFile& file) {
  CheckPending();
  std::uint64_t size = 0;
  FailStopOn(file.Status(Host().Size(file.Id(), size)));
  return size;
}

void SeekFailStop(const OpenFile& file, std::uint64_t position) {
  CheckPending();
  FailStopOn(file.Status(Host().Seek(file.Id(), position)));
}

std::size_t ReadFailStop(const OpenFile& file, unsigned char* buffer, std::size_t size) {
  CheckPending();
  std::size_t got = 0;
  FailStopOn(file.Status(Host().Read(file.Id(), buffer, size, got)));
  return got;
}

std::size_t ReadAtFailStop(const OpenFile& file, std::uint64_t position, unsigned char* buffer,
                           std::size_t size) {
  CheckPending();
  std::size_t got = 0;
  FailStopOn(file.Status(Host().ReadAt(file.Id(), position, buffer, size, got)));
  return got;
}

void TruncateFailStop(const OpenFile& file) {
  CheckPending();
  FailStopOn(file.Status(Host().Truncate(file.Id())));
}

void SyncFailStop(const OpenFile& file) {
  CheckPending();
  FailStopOn(file.Status(Host().Sync(file.Id())));
}

void UnlockFailStop(const OpenFile& file, LockRange range) {
  CheckPending();
  FailStopOn(file.Status(Host().Unlock(file.Id(), range)));
}

void WriteTextFailStop(std::string_view bytes, OutputKind kind) {
  CheckPending();
  FailStopOn({Host().WriteOutput(bytes, kind), kStandardOutput});
}

void FlushOutputFailStop() {
  CheckPending();
  FailStopOn({Host().FlushOutput(), kStandardOutput});
}

}  // namespace korvelin
