#pragma once
// A host that forwards every call to another, so that a variant of a host
// overrides only what it changes.

#include "platform/platform.h"

namespace korvelin {

class PlatformWrapper : public Platform {
 public:
  // The target must outlive the wrapper.
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  Platform& Target() { return target_; }

  HostText CommandTail() override { return target_.CommandTail(); }
  std::string ProgramPath() override { return target_.ProgramPath(); }
  std::string Environment(std::string_view name) override { return target_.Environment(name); }
  const PathConventions& Paths() override { return target_.Paths(); }
  SystemDate Today() override { return target_.Today(); }
  bool CountryUpCase(unsigned char c, unsigned char& upper) override {
    return target_.CountryUpCase(c, upper);
  }
  bool FileExists(std::string_view name) override { return target_.FileExists(name); }
  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override {
    return target_.Open(name, mode, links, file);
  }
  int Create(std::string_view name, FileId& file, bool& created) override {
    return target_.Create(name, file, created);
  }
  int MayCreate(std::string_view name, bool& exists) override {
    return target_.MayCreate(name, exists);
  }
  HostCause Cause(int error) override { return target_.Cause(error); }
  bool OthersMayWrite(FileId file) override { return target_.OthersMayWrite(file); }
  int BecomeUser(std::string_view account) override { return target_.BecomeUser(account); }
  Protection ProtectionOf(std::string_view userFile) override {
    return target_.ProtectionOf(userFile);
  }
  int BecomeKeeper(std::string_view account) override { return target_.BecomeKeeper(account); }
  void KeepFilesPrivate() override { target_.KeepFilesPrivate(); }
  int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) override {
    return target_.Lock(file, range, kind, timeoutMs);
  }
  int Unlock(FileId file, LockRange range) override { return target_.Unlock(file, range); }
  bool LockWaitsInKernel() override { return target_.LockWaitsInKernel(); }
  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override {
    return target_.Read(file, buffer, size, got);
  }
  int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
             std::size_t& got) override {
    return target_.ReadAt(file, position, buffer, size, got);
  }
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override {
    return target_.Write(file, data, size, put);
  }
  int Seek(FileId file, std::uint64_t position) override { return target_.Seek(file, position); }
  int Position(FileId file, std::uint64_t& position) override {
    return target_.Position(file, position);
  }
  int Size(FileId file, std::uint64_t& size) override { return target_.Size(file, size); }
  int Truncate(FileId file) override { return target_.Truncate(file); }
  FileTimes FileTime(FileId file) override { return target_.FileTime(file); }
  int Glance(FileId file, FileTimes& times, std::uint64_t& size) override {
    return target_.Glance(file, times, size);
  }
  FileIdentity Identity(FileId file) override { return target_.Identity(file); }
  Storage StorageOf(FileId file) override { return target_.StorageOf(file); }
  std::string MountOptions(FileId file) override { return target_.MountOptions(file); }
  int ReadFromStore(FileId file) override { return target_.ReadFromStore(file); }
  int Sync(FileId file) override { return target_.Sync(file); }
  std::uint64_t ProcessId() override { return target_.ProcessId(); }
  void KeepNothing() override { target_.KeepNothing(); }
  void Pause(int milliseconds) override { target_.Pause(milliseconds); }
  std::int64_t MonotonicNs() override { return target_.MonotonicNs(); }
  int Close(FileId file) override { return target_.Close(file); }
  void CloseAll() override { target_.CloseAll(); }
  std::string CacheFile(std::string_view name, bool make) override {
    return target_.CacheFile(name, make);
  }
  ReadPlan PlanReads() override { return target_.PlanReads(); }
  void LowerThreadPriority() override { target_.LowerThreadPriority(); }
  void HoldSignals(bool hold) override { target_.HoldSignals(hold); }
  int WriteOutput(std::string_view bytes, OutputKind kind) override {
    return target_.WriteOutput(bytes, kind);
  }
  int FlushOutput() override { return target_.FlushOutput(); }
  int WriteError(std::string_view text) override { return target_.WriteError(text); }

 private:
  Platform& target_;
};

}  // namespace korvelin
