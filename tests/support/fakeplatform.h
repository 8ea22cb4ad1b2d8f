#pragma once
// An in-memory host for running the program inside a test: files with
// modification times, a fixed date, a program path, an environment, captured
// standard output, and a failure injected at a chosen file operation.

#include <algorithm>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvelin::testing {

// The file operations a FakePlatform counts, each an entry of its log.
enum class FileOp {
  Open,
  Create,
  Read,
  ReadAt,
  Write,
  Seek,
  Position,
  Size,
  Truncate,
  FileTime,
  Glance,
  ReadFromStore,
  Sync,
  Close,
  Lock,
  Unlock,
};

// One file operation as it began: what it was asked to do, and what the
// handle held then, so that tests can check where each change happened.
struct LogEntry {
  FileOp Op = FileOp::Open;
  std::string File{};                // as opened, or the handle's file; "<not open>" for no handle
  std::uint64_t Offset = 0;          // ReadAt and Seek: the position
  std::size_t Length = 0;            // Read, ReadAt and Write: the bytes asked for
  LockOffset Byte = 0;               // Lock and Unlock: the first byte
  std::uint64_t LockLength = 1;      // and how many
  LockKind Kind = LockKind::Shared;  // Lock
  bool Exclusive = false;            // the handle held the write lock exclusively
  std::optional<LockKind> Guard{};   // how the handle held the guard, if it did
  bool Held = false;                 // signals were held

  bool Is(FileOp op, std::string_view file) const { return Op == op && File == file; }
  bool Locks(LockRange range, LockKind kind) const {
    return Op == FileOp::Lock && Range() == range && Kind == kind;
  }
  bool Unlocks(LockRange range) const { return Op == FileOp::Unlock && Range() == range; }
  // A counting run's lock of its slot's byte of the guard; its unlock.
  bool LocksASlotsGuard(LockKind kind) const;
  bool UnlocksASlotsGuard() const;
  LockRange Range() const { return {Byte, LockLength}; }
};

// "ReadAt Korvelin.usr 0 73728 [exclusive]": an entry as a failure message
// shows it, and as gtest prints it.
std::ostream& operator<<(std::ostream& out, const LogEntry& entry);
std::string ToString(const LogEntry& entry);
// Whether the byte is one of the user file's slots; one of the turnstile's;
// one of the guard's.
bool IsSlot(LockOffset byte);
bool IsPassage(LockOffset byte);
bool IsGuard(LockOffset byte);

struct FakeFile {
  std::string Bytes;
  FileTimes Time;
  bool Directory = false;
  bool ReadOnly = false;
  bool Link = false;            // a symbolic link to a regular file
  bool ReadOnlyVolume = false;  // on a read-only file system: opens for writing are WriteProtected
  bool OwnerOnly = false;       // only its owner may write it
  bool Unreadable = false;      // its owner alone may read it: every open is AccessDenied
  int NotSharedFor = 0;         // this many opens and creates of it are SharingViolation
  std::map<LockOffset, LockKind> HeldElsewhere{};  // the locks another run holds
  std::uint64_t Number = 0;                        // its identity: new for each file made
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  // What the host reports.
  std::string Tail;  // as a UTF-8 host hands it on: converted, then cut
  std::string Program = "/tools/korvelin";
  std::map<std::string, std::string> Env;
  SystemDate Date{2026, 12, 22};
  // Stamped on every change of a file: 2026-12-22 12:00 UTC.
  std::int64_t Clock = 1'797'940'800'000'000'000;
  ReadPlan Plan;  // what PlanReads answers
  // The user's cache directory; none when empty.
  std::string CacheDirectory;
  const PathConventions* Conventions = &PosixPaths();
  bool HasCountryMap = false;
  unsigned char CountryMap[256] = {};

  // Every file is on a network file system: runs read it from the store,
  // sync their writes and ask for locks without waiting.
  bool Network = false;
  std::string NetworkKind = "fake-nfs";  // what StorageOf names it then
  std::string Options;                   // what MountOptions gives for every file
  // What a network client's cache says the size of every file is, while
  // another workstation made it larger: Size answers it and reads stop
  // there, until a Sync sends the client to the server.
  std::optional<std::uint64_t> ClientSize;
  int PausedMs = 0;  // how long the run paused, all told; Pause itself returns at once
  // The monotonic clock: moved on by each pause and by each lock wait that
  // ends refused, which both return at once.
  std::int64_t SteadyNs = 0;
  int LongestLockWaitMs = 0;             // the longest time a Lock call was given to wait
  std::uint64_t Pid = 4242;              // the process id the host gives
  bool KeptNothing = false;              // the run asked the host to keep nothing of its own
  std::vector<LockOffset> LockRequests;  // the byte of each Lock call, in order

  std::map<std::string, FakeFile> Files;
  std::string Output;

  // The FailAt-th file operation (counted from 1) fails with FailError. A read
  // failing with ReadPastEnd moves half the bytes; a write failing with
  // ShortWrite stores all but the last byte, so that what it leaves differs
  // from what was there.
  int FailAt = 0;
  int FailError = IoError::DeviceFault;
  int OutputError = IoError::None;  // every write to standard output fails with it
  int FlushError = IoError::None;   // only sending what was written fails with it
  // What the host says caused the injected failure, as Cause answers it.
  HostCause FailCause;
  bool LockedElsewhere = false;  // every lock waits in vain: LockViolation
  // No directory lets this process make a file in it.
  bool DirectoriesReadOnly = false;
  // BecomeUser succeeds for this account alone; the account the run became.
  std::string Account = "bob";
  std::string Became;
  // Called with each operation's log entry as the operation begins: what
  // another run does at that moment.
  std::function<void(const LogEntry& entry)> OnOperation;
  int Operations = 0;
  std::vector<LogEntry> Log;  // one entry per file operation, in order

  void AddFile(const std::string& name, std::string bytes = {});
  void AddDirectory(const std::string& name);
  // Another run takes a lock range of a file without waiting; false when a
  // handle of this host holds a lock that excludes it.
  bool LockElsewhere(const std::string& name, LockRange range, LockKind kind);
  void ReleaseElsewhere(const std::string& name, LockRange range) {
    for (LockOffset byte = range.First; byte < range.First + range.Length; ++byte) {
      Files.at(name).HeldElsewhere.erase(byte);
    }
  }
  const std::string& Bytes(const std::string& name) const { return Files.at(name).Bytes; }
  int OpenFiles() const { return static_cast<int>(handles_.size()); }
  bool SignalsHeld() const { return signalsHeld_; }
  int LeftOpen = 0;  // files that were still open when CloseAll closed them

  HostText CommandTail() override;
  std::string ProgramPath() override { return Program; }
  std::string Environment(std::string_view name) override;
  const PathConventions& Paths() override { return *Conventions; }
  SystemDate Today() override { return Date; }
  bool CountryUpCase(unsigned char c, unsigned char& upper) override;
  bool FileExists(std::string_view name) override;
  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override;
  int Create(std::string_view name, FileId& file, bool& created) override;
  int MayCreate(std::string_view name, bool& exists) override;
  HostCause Cause(int error) override {
    return error != IoError::None && error == lastFailed_ ? FailCause : HostCause{};
  }
  int BecomeUser(std::string_view account) override;
  // Who keeps the user file, whatever its name; the run asked to keep its files private.
  Protection Guard;
  bool KeptPrivate = false;
  Protection ProtectionOf(std::string_view) override { return Guard; }
  int BecomeKeeper(std::string_view account) override { return BecomeUser(account); }
  void KeepFilesPrivate() override { KeptPrivate = true; }
  bool OthersMayWrite(FileId file) override {
    Handle* handle = Find(file);
    return handle == nullptr || !Files[handle->Name].OwnerOnly;
  }
  // Files made from now on are writable by their owner only (a umask of 022).
  bool NewFilesOwnerOnly = false;
  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override;
  // Safe from several threads, as the hosts' is.
  int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
             std::size_t& got) override;
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override;
  int Seek(FileId file, std::uint64_t position) override;
  int Position(FileId file, std::uint64_t& position) override;
  int Size(FileId file, std::uint64_t& size) override;
  int Truncate(FileId file) override;
  FileTimes FileTime(FileId file) override;
  int Glance(FileId file, FileTimes& times, std::uint64_t& size) override;
  // Not counted as an operation: the hosts' cannot fail on an open file.
  FileIdentity Identity(FileId file) override;
  std::string CacheFile(std::string_view name, bool make) override;
  Storage StorageOf(FileId file) override;
  std::string MountOptions(FileId file) override;
  int ReadFromStore(FileId file) override;
  int Sync(FileId file) override;
  void Pause(int milliseconds) override {
    PausedMs += milliseconds;
    SteadyNs += std::int64_t{std::max(milliseconds, 0)} * 1'000'000;
  }
  std::int64_t MonotonicNs() override { return SteadyNs; }
  std::uint64_t ProcessId() override { return Pid; }
  void KeepNothing() override { KeptNothing = true; }
  int Close(FileId file) override;
  int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) override;
  int Unlock(FileId file, LockRange range) override;
  bool LockWaitsInKernel() override { return KernelLockWaits; }
  // False: as on Windows, a lock request asks once, whatever its time.
  bool KernelLockWaits = true;
  ReadPlan PlanReads() override { return Plan; }
  void LowerThreadPriority() override {}
  void HoldSignals(bool hold) override { signalsHeld_ = hold; }
  void CloseAll() override {
    LeftOpen += OpenFiles();
    handles_.clear();
  }
  int WriteOutput(std::string_view bytes, OutputKind kind) override;
  int FlushOutput() override;
  std::string DataOutput;  // the bytes written as data, in order
  int WriteError(std::string_view text) override {
    ErrorOutput.append(text);
    return IoError::None;
  }
  std::string ErrorOutput;  // standard error

 private:
  struct Handle {
    std::string Name;
    std::uint64_t Position = 0;
    bool Writable = false;
    std::map<LockOffset, LockKind> Locks;
  };
  // Exact name first, then the first name that matches ignoring ASCII case.
  std::map<std::string, FakeFile>::iterator Resolve(std::string_view name);
  // What opening a name that matches no file gives, as the POSIX host does:
  // PathNotFound under a regular file, FileNotFound otherwise.
  int MissingError(std::string_view name);
  // Whether the directory part of a name holds a file or is a directory.
  bool DirectoryExists(std::string_view name);
  // Counts one operation, logged with what the handle holds; answers the
  // injected failure when it is due.
  int Count(LogEntry entry, const Handle* handle);
  Handle* Find(FileId file);
  static std::string NameOf(const Handle* handle);

  // Marks in the entry what the operation is done under: the write lock,
  // the guard and held signals.
  void MarkHeld(const Handle* handle, LogEntry& entry) const;
  // As file systems do, a file's new time is later than its last one even
  // within one tick of the clock, while different files may share a time.
  void Stamp(FakeFile& file) const {
    std::int64_t at = std::max(Clock, file.Time.Modified + 1);
    file.Time = {at, at};
  }

  std::map<FileId, Handle> handles_;
  bool signalsHeld_ = false;
  int lastFailed_ = IoError::None;  // the error of the last injected failure
  std::recursive_mutex mutex_;      // for reads from several threads
  std::int32_t nextHandle_ = 5;
  std::uint64_t nextNumber_ = 1;
  // The file's number, given at its first use.
  std::uint64_t NumberOf(FakeFile& file) {
    if (file.Number == 0) file.Number = nextNumber_++;
    return file.Number;
  }
};

}  // namespace korvelin::testing

namespace korvelin::testing {
// Runs the whole program in-process with the given command tail.
int RunWith(FakePlatform& host, const std::string& tail);
}  // namespace korvelin::testing
