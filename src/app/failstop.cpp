#include "app/failstop.h"

#include "app/report.h"
#include "app/runstate.h"

namespace korvelin {
namespace {

// A pending failure ends the run naming the file whose operation failed.
void CheckPending() {
  if (!State().Pending.Ok()) RuntimeError(State().Pending);
}

void FailStop(int error, std::string_view name) {
  if (error != IoError::None) RuntimeError(error, name);
}

}  // namespace

void FailStopOn(int error, std::string_view fileName) {
  FailStop(error, fileName);
}

FileId OpenFailStop(std::string_view name, OpenMode mode, Links links) {
  CheckPending();
  FileId file = kNoFile;
  FailStop(Host().Open(name, mode, links, file), name);
  return file;
}

void CloseFailStop(FileId file, std::string_view name) {
  CheckPending();
  FailStop(Host().Close(file), name);
}

std::uint64_t SizeFailStop(FileId file, std::string_view name) {
  CheckPending();
  std::uint64_t size = 0;
  FailStop(Host().Size(file, size), name);
  return size;
}

void SeekFailStop(FileId file, std::uint64_t position, std::string_view name) {
  CheckPending();
  FailStop(Host().Seek(file, position), name);
}

std::size_t ReadFailStop(FileId file, unsigned char* buffer, std::size_t size,
                         std::string_view name) {
  CheckPending();
  std::size_t got = 0;
  FailStop(Host().Read(file, buffer, size, got), name);
  return got;
}

std::size_t ReadAtFailStop(FileId file, std::uint64_t position, unsigned char* buffer,
                           std::size_t size, std::string_view name) {
  CheckPending();
  std::size_t got = 0;
  FailStop(Host().ReadAt(file, position, buffer, size, got), name);
  return got;
}

void WriteFailStop(FileId file, const unsigned char* data, std::size_t size,
                   std::string_view name) {
  CheckPending();
  std::size_t put = 0;
  FailStop(Host().Write(file, data, size, put), name);
  if (put < size) RuntimeError(IoError::ShortWrite, name);
}

void TruncateFailStop(FileId file, std::string_view name) {
  CheckPending();
  FailStop(Host().Truncate(file), name);
}

void SyncFailStop(FileId file, std::string_view name) {
  CheckPending();
  FailStop(Host().Sync(file), name);
}

void UnlockFailStop(FileId file, LockOffset byte, std::string_view name) {
  CheckPending();
  FailStop(Host().Unlock(file, byte), name);
}

void WriteTextFailStop(std::string_view bytes, OutputKind kind) {
  CheckPending();
  FailStop(Host().WriteOutput(bytes, kind), kStandardOutput);
}

void FlushOutputFailStop() {
  CheckPending();
  FailStop(Host().FlushOutput(), kStandardOutput);
}

}  // namespace korvelin
