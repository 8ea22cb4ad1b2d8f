#pragma once
// A host for a run that must change nothing and still decide as a real run
// would: it forwards to the real host everything that reads (opens for
// reading and writing included, so that a file the user may not write
// fails as it would) and takes locks as a run does, but keeps every write,
// truncation and new file in memory. A file made in memory is only made
// where the real host says Create would succeed. What it writes to
// standard output is kept, not shown.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace korvelin {

class DryRunHost final : public Platform {
 public:
  // The real host must outlive this one.
  explicit DryRunHost(Platform& real) : real_(real) {}
  ~DryRunHost() override;

  // What the run wrote to standard output.
  const std::string& Output() const { return output_; }

  HostText CommandTail() override { return real_.CommandTail(); }
  std::string ProgramPath() override { return real_.ProgramPath(); }
  std::string Environment(std::string_view name) override { return real_.Environment(name); }
  const PathConventions& Paths() override { return real_.Paths(); }
  SystemDate Today() override { return real_.Today(); }
  bool CountryUpCase(unsigned char c, unsigned char& upper) override {
    return real_.CountryUpCase(c, upper);
  }
  bool FileExists(std::string_view name) override;
  int MayCreate(std::string_view name, bool& exists) override;
  bool OthersMayWrite(FileId file) override {
    Handle* handle = Find(file);
    return handle == nullptr || !handle->Real || real_.OthersMayWrite(*handle->Real);
  }
  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override;
  int Create(std::string_view name, FileId& file, bool& created) override;
  int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) override;
  int Unlock(FileId file, LockRange range) override;
  bool LockWaitsInKernel() override { return real_.LockWaitsInKernel(); }
  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override;
  int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
             std::size_t& got) override;
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override;
  int Seek(FileId file, std::uint64_t position) override;
  int Position(FileId file, std::uint64_t& position) override;
  int Size(FileId file, std::uint64_t& size) override;
  int Truncate(FileId file) override;
  FileTimes FileTime(FileId file) override;
  FileIdentity Identity(FileId file) override;
  Storage StorageOf(FileId file) override;
  std::string MountOptions(FileId file) override;
  int ReadFromStore(FileId file) override;
  int Sync(FileId file) override;
  int Close(FileId file) override;
  void CloseAll() override;
  // Never makes the cache directory: a dry run makes nothing.
  std::string CacheFile(std::string_view name, bool) override {
    return real_.CacheFile(name, false);
  }
  void Pause(int milliseconds) override { real_.Pause(milliseconds); }
  std::int64_t MonotonicNs() override { return real_.MonotonicNs(); }
  std::uint64_t ProcessId() override { return real_.ProcessId(); }
  void KeepNothing() override { real_.KeepNothing(); }
  ReadPlan PlanReads() override { return real_.PlanReads(); }
  void LowerThreadPriority() override { real_.LowerThreadPriority(); }
  void HoldSignals(bool hold) override { real_.HoldSignals(hold); }
  HostCause Cause(int error) override { return real_.Cause(error); }
  int BecomeUser(std::string_view) override { return IoError::AccessDenied; }
  Protection ProtectionOf(std::string_view userFile) override {
    return real_.ProtectionOf(userFile);
  }
  int WriteOutput(std::string_view bytes, OutputKind) override {
    output_.append(bytes);
    return IoError::None;
  }
  int FlushOutput() override { return IoError::None; }
  int WriteError(std::string_view text) override {
    output_.append(text);
    return IoError::None;
  }

 private:
  // The contents of a file as the run changed them, in memory.
  struct Copy {
    std::string Bytes;
    FileTimes Time;
  };
  struct Handle {
    std::optional<FileId> Real;  // none for a file made in memory
    std::string Made;            // the name of a file made in memory
    bool Writable = false;
    std::uint64_t Position = 0;
    std::optional<Copy> Changed;  // a real file this run has written
  };
  Handle* Find(FileId file);
  // The bytes the handle reads: its copy, or the file made in memory; none
  // while the real file is unchanged.
  Copy* Contents(Handle& handle);
  // The real file's bytes and times, taken in memory before the first change.
  int TakeCopy(Handle& handle);
  FileTimes Later(FileTimes before) const;
  FileId Add(Handle handle);

  Platform& real_;
  std::map<std::string, Copy> made_;  // files made in memory, by the name given
  std::map<FileId, Handle> handles_;
  std::int32_t nextId_ = 7;
  std::recursive_mutex mutex_;  // reads may come from several threads
  std::string output_;
};

}  // namespace korvelin
