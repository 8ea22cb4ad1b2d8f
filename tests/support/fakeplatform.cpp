#include "support/fakeplatform.h"

#include "userfile/userfilelocks.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "platform/commandtail.h"

namespace korvelin::testing {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

const char* LockByteName(LockRange range) {
  if (range == LockByte::Write) return "write";
  if (range == LockByte::Guard) return "guard";
  if (range == LockByte::Turnstile) return "turnstile";
  if (range.Length == 1 && IsGuard(range.First)) return "guard of a slot";
  if (range.Length == 1 && IsPassage(range.First)) return "turnstile of a slot";
  if (range.Length == 1 && IsSlot(range.First)) return "slot";
  return "?";
}

const char* LockKindName(LockKind kind) {
  return kind == LockKind::Exclusive ? "exclusive" : "shared";
}

const char* OperationName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "Open";
    case FileOp::Create:
      return "Create";
    case FileOp::Read:
      return "Read";
    case FileOp::ReadAt:
      return "ReadAt";
    case FileOp::Write:
      return "Write";
    case FileOp::Seek:
      return "Seek";
    case FileOp::Position:
      return "Position";
    case FileOp::Size:
      return "Size";
    case FileOp::Truncate:
      return "Truncate";
    case FileOp::FileTime:
      return "FileTime";
    case FileOp::Glance:
      return "Glance";
    case FileOp::ReadFromStore:
      return "ReadFromStore";
    case FileOp::Sync:
      return "Sync";
    case FileOp::Close:
      return "Close";
    case FileOp::Lock:
      return "Lock";
    case FileOp::Unlock:
      return "Unlock";
  }
  return "?";
}

}  // namespace

bool IsSlot(LockOffset byte) {
  return byte >= LockByte::FirstSlot && byte < LockByte::FirstSlot + kSlotCount;
}

namespace {
bool Within(LockRange range, LockOffset byte) {
  return byte >= range.First && byte < range.First + range.Length;
}
}  // namespace

bool IsPassage(LockOffset byte) {
  return Within(LockByte::Turnstile, byte);
}

bool IsGuard(LockOffset byte) {
  return Within(LockByte::Guard, byte);
}

bool LogEntry::LocksASlotsGuard(LockKind kind) const {
  return Op == FileOp::Lock && LockLength == 1 && IsGuard(Byte) && Kind == kind;
}

bool LogEntry::UnlocksASlotsGuard() const {
  return Op == FileOp::Unlock && LockLength == 1 && IsGuard(Byte);
}

std::ostream& operator<<(std::ostream& out, const LogEntry& entry) {
  out << OperationName(entry.Op);
  if (entry.Op == FileOp::Lock || entry.Op == FileOp::Unlock)
    out << ' ' << LockByteName(entry.Range());
  if (entry.Op == FileOp::Lock) out << ' ' << LockKindName(entry.Kind);
  out << ' ' << entry.File;
  if (entry.Op == FileOp::ReadAt || entry.Op == FileOp::Seek) out << ' ' << entry.Offset;
  if (entry.Op == FileOp::Read || entry.Op == FileOp::ReadAt || entry.Op == FileOp::Write) {
    out << ' ' << entry.Length;
  }
  if (entry.Exclusive) out << " [exclusive]";
  if (entry.Guard) out << " [guard " << LockKindName(*entry.Guard) << ']';
  if (entry.Held) out << " [held]";
  return out;
}

std::string ToString(const LogEntry& entry) {
  std::ostringstream text;
  text << entry;
  return text.str();
}

FakePlatform::FakePlatform() {
  for (int c = 0; c < 256; ++c) CountryMap[c] = static_cast<unsigned char>(c);
}

void FakePlatform::AddFile(const std::string& name, std::string bytes) {
  Files[name] = FakeFile{std::move(bytes), {Clock, Clock}, false, false};
}

void FakePlatform::AddDirectory(const std::string& name) {
  Files[name] = FakeFile{{}, {Clock, Clock}, true, false};
}

bool FakePlatform::LockElsewhere(const std::string& name, LockRange range, LockKind kind) {
  const LockOffset end = range.First + range.Length;
  for (const auto& [id, handle] : handles_) {
    if (handle.Name != name) continue;
    for (auto held = handle.Locks.lower_bound(range.First);
         held != handle.Locks.end() && held->first < end; ++held) {
      if (held->second == LockKind::Exclusive || kind == LockKind::Exclusive) return false;
    }
  }
  for (LockOffset byte = range.First; byte < end; ++byte) Files.at(name).HeldElsewhere[byte] = kind;
  return true;
}

std::string FakePlatform::Environment(std::string_view name) {
  auto it = Env.find(std::string(name));
  return it == Env.end() ? std::string() : it->second;
}

bool FakePlatform::CountryUpCase(unsigned char c, unsigned char& upper) {
  upper = CountryMap[c];
  return HasCountryMap;
}

std::map<std::string, FakeFile>::iterator FakePlatform::Resolve(std::string_view name) {
  auto exact = Files.find(std::string(name));
  if (exact != Files.end()) return exact;
  return std::find_if(Files.begin(), Files.end(),
                      [&](const auto& entry) { return SameIgnoringCase(entry.first, name); });
}

int FakePlatform::MissingError(std::string_view name) {
  for (std::size_t slash = name.find('/', 1); slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    auto it = Resolve(name.substr(0, slash));
    if (it != Files.end() && !it->second.Directory) return IoError::PathNotFound;
  }
  return IoError::FileNotFound;
}

bool FakePlatform::DirectoryExists(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return true;
  std::string prefix = std::string(name.substr(0, slash + 1));
  auto it = Resolve(name.substr(0, slash));
  if (it != Files.end()) return it->second.Directory;
  return std::any_of(Files.begin(), Files.end(), [&](const auto& entry) {
    return SameIgnoringCase(entry.first.substr(0, prefix.size()), prefix);
  });
}

int FakePlatform::Count(LogEntry entry, const Handle* handle) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  ++Operations;
  MarkHeld(handle, entry);
  Log.push_back(entry);
  // The copy, not the log's: the callback may clear the log.
  if (OnOperation) OnOperation(entry);
  if (Operations != FailAt) return IoError::None;
  lastFailed_ = FailError;
  return FailError;
}

std::string FakePlatform::NameOf(const Handle* handle) {
  return handle == nullptr ? "<not open>" : handle->Name;
}

FakePlatform::Handle* FakePlatform::Find(FileId file) {
  auto it = handles_.find(file);
  return it == handles_.end() ? nullptr : &it->second;
}

bool FakePlatform::FileExists(std::string_view name) {
  auto it = Resolve(name);
  return it != Files.end() && !it->second.Directory;
}

int FakePlatform::Open(std::string_view name, OpenMode mode, Links links, FileId& file) {
  file = kNoFile;
  if (int error = Count({.Op = FileOp::Open, .File = std::string(name)}, nullptr)) return error;
  auto it = Resolve(name);
  if (it == Files.end()) return MissingError(name);
  if (it->second.NotSharedFor > 0) {
    --it->second.NotSharedFor;
    return IoError::SharingViolation;
  }
  bool writable = mode == OpenMode::ReadWrite;
  bool linkRefused = it->second.Link && (writable || links == Links::Refuse);
  if (it->second.Directory || it->second.Unreadable || linkRefused ||
      (writable && it->second.ReadOnly)) {
    return IoError::AccessDenied;
  }
  if (writable && it->second.ReadOnlyVolume) return IoError::WriteProtected;
  file = static_cast<FileId>(nextHandle_++);
  handles_[file] = Handle{it->first, 0, writable, {}};
  return IoError::None;
}

int FakePlatform::Create(std::string_view name, FileId& file, bool& created) {
  file = kNoFile;
  created = false;
  if (int error = Count({.Op = FileOp::Create, .File = std::string(name)}, nullptr)) return error;
  auto it = Resolve(name);
  if (it != Files.end() && it->second.NotSharedFor > 0) {
    --it->second.NotSharedFor;
    return IoError::SharingViolation;
  }
  if (it != Files.end() && (it->second.Directory || it->second.ReadOnly || it->second.Link)) {
    return IoError::AccessDenied;
  }
  if (it != Files.end() && it->second.ReadOnlyVolume) return IoError::WriteProtected;
  if (it == Files.end() && !DirectoryExists(name)) return MissingError(name);
  if (it == Files.end() && DirectoriesReadOnly) return IoError::AccessDenied;
  std::string key = it == Files.end() ? std::string(name) : it->first;
  created = it == Files.end();
  if (created) {
    Files[key] = FakeFile{{}, {Clock, Clock}, false, false};
    Files[key].OwnerOnly = NewFilesOwnerOnly;
  }
  file = static_cast<FileId>(nextHandle_++);
  handles_[file] = Handle{key, 0, true, {}};
  return IoError::None;
}

// What Create would answer, without its log entry or its file.
int FakePlatform::MayCreate(std::string_view name, bool& exists) {
  auto it = Resolve(name);
  exists = it != Files.end();
  if (exists) {
    if (it->second.Directory || it->second.ReadOnly || it->second.Link)
      return IoError::AccessDenied;
    return it->second.ReadOnlyVolume ? IoError::WriteProtected : IoError::None;
  }
  if (!DirectoryExists(name)) return MissingError(name);
  return DirectoriesReadOnly ? IoError::AccessDenied : IoError::None;
}

int FakePlatform::BecomeUser(std::string_view account) {
  if (account != Account) return IoError::FileNotFound;
  Became = account;
  return IoError::None;
}

int FakePlatform::Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  Handle* handle = Find(file);
  int error = Count({.Op = FileOp::Read, .File = NameOf(handle), .Length = size}, handle);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (error && error != IoError::ReadPastEnd) return error;
  const std::string& bytes = Files[handle->Name].Bytes;
  std::size_t available = handle->Position < bytes.size() ? bytes.size() - handle->Position : 0;
  got = std::min(size, available);
  if (error) got /= 2;
  std::copy_n(bytes.data() + handle->Position, got, buffer);
  handle->Position += got;
  return IoError::None;
}

int FakePlatform::ReadAt(FileId file, std::uint64_t position, unsigned char* buffer,
                         std::size_t size, std::size_t& got) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  got = 0;
  Handle* handle = Find(file);
  int error = Count(
      {.Op = FileOp::ReadAt, .File = NameOf(handle), .Offset = position, .Length = size}, handle);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (error && error != IoError::ReadPastEnd) return error;
  // As the hosts' reads at a position that no file can have.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return IoError::InvalidParameter;
  const std::string& bytes = Files[handle->Name].Bytes;
  std::size_t end = ClientSize ? std::min<std::size_t>(*ClientSize, bytes.size()) : bytes.size();
  std::size_t available = position < end ? end - position : 0;
  got = std::min(size, available);
  if (error) got /= 2;
  if (got > 0) std::copy_n(bytes.data() + position, got, buffer);
  return IoError::None;
}

int FakePlatform::Write(FileId file, const unsigned char* data, std::size_t size,
                        std::size_t& put) {
  put = 0;
  Handle* handle = Find(file);
  int error = Count({.Op = FileOp::Write, .File = NameOf(handle), .Length = size}, handle);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (!handle->Writable) return IoError::AccessDenied;
  if (error && error != IoError::ShortWrite) return error;
  put = error ? size - (size > 0 ? 1 : 0) : size;
  FakeFile& target = Files[handle->Name];
  if (target.Bytes.size() < handle->Position + put) target.Bytes.resize(handle->Position + put);
  std::copy_n(data, put, target.Bytes.begin() + static_cast<std::ptrdiff_t>(handle->Position));
  handle->Position += put;
  Stamp(target);
  return error;
}

int FakePlatform::Seek(FileId file, std::uint64_t position) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::Seek, .File = NameOf(handle), .Offset = position}, handle))
    return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  handle->Position = position;
  return IoError::None;
}

int FakePlatform::Position(FileId file, std::uint64_t& position) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::Position, .File = NameOf(handle)}, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  position = handle->Position;
  return IoError::None;
}

int FakePlatform::Size(FileId file, std::uint64_t& size) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::Size, .File = NameOf(handle)}, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  size = ClientSize ? *ClientSize : Files[handle->Name].Bytes.size();
  return IoError::None;
}

int FakePlatform::Truncate(FileId file) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::Truncate, .File = NameOf(handle)}, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  if (!handle->Writable) return IoError::AccessDenied;
  FakeFile& target = Files[handle->Name];
  target.Bytes.resize(std::min<std::uint64_t>(handle->Position, target.Bytes.size()));
  Stamp(target);
  return IoError::None;
}

FileTimes FakePlatform::FileTime(FileId file) {
  Handle* handle = Find(file);
  if (Count({.Op = FileOp::FileTime, .File = NameOf(handle)}, handle) != IoError::None ||
      handle == nullptr) {
    return {};
  }
  return Files[handle->Name].Time;
}

// As a network client answers it: the client's size where a test sets one.
int FakePlatform::Glance(FileId file, FileTimes& times, std::uint64_t& size) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::Glance, .File = NameOf(handle)}, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  times = Files[handle->Name].Time;
  size = ClientSize ? *ClientSize : Files[handle->Name].Bytes.size();
  return IoError::None;
}

FileIdentity FakePlatform::Identity(FileId file) {
  Handle* handle = Find(file);
  if (handle == nullptr) return {};
  return {1, NumberOf(Files[handle->Name])};
}

Storage FakePlatform::StorageOf(FileId file) {
  if (Find(file) == nullptr) return {};
  return Network ? Storage{true, NetworkKind} : Storage{false, "fake"};
}

std::string FakePlatform::MountOptions(FileId file) {
  return Find(file) == nullptr ? std::string{} : Options;
}

int FakePlatform::ReadFromStore(FileId file) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::ReadFromStore, .File = NameOf(handle)}, handle))
    return error;
  return handle == nullptr ? IoError::FileNotOpen : IoError::None;
}

int FakePlatform::Sync(FileId file) {
  Handle* handle = Find(file);
  if (int error = Count({.Op = FileOp::Sync, .File = NameOf(handle)}, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  ClientSize.reset();
  return IoError::None;
}

std::string FakePlatform::CacheFile(std::string_view name, bool make) {
  if (CacheDirectory.empty()) return {};
  if (make && Files.find(CacheDirectory) == Files.end()) AddDirectory(CacheDirectory);
  return CacheDirectory + "/" + std::string(name);
}

// A close that fails has closed the file all the same, as on the hosts.
int FakePlatform::Close(FileId file) {
  Handle* handle = Find(file);
  int error = Count({.Op = FileOp::Close, .File = NameOf(handle)}, handle);
  bool wasOpen = handles_.erase(file) == 1;
  if (!wasOpen) return IoError::FileNotOpen;
  return error;
}

int FakePlatform::Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) {
  Handle* handle = Find(file);
  LogEntry entry{.Op = FileOp::Lock,
                 .File = NameOf(handle),
                 .Byte = range.First,
                 .LockLength = range.Length,
                 .Kind = kind};
  if (int error = Count(entry, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  LongestLockWaitMs = std::max(LongestLockWaitMs, timeoutMs);
  LockRequests.push_back(range.First);
  const auto& others = Files[handle->Name].HeldElsewhere;
  const LockOffset end = range.First + range.Length;
  bool excluded = false;
  for (auto other = others.lower_bound(range.First); other != others.end() && other->first < end;
       ++other) {
    excluded = excluded || other->second == LockKind::Exclusive || kind == LockKind::Exclusive;
  }
  bool readOnly = kind == LockKind::Exclusive && !handle->Writable;
  if (readOnly || LockedElsewhere || excluded) {
    // Waited out its time, as on a host, but at once.
    if (KernelLockWaits) SteadyNs += std::int64_t{std::max(timeoutMs, 0)} * 1'000'000;
    return IoError::LockViolation;
  }
  for (LockOffset byte = range.First; byte < end; ++byte) handle->Locks[byte] = kind;
  return IoError::None;
}

int FakePlatform::Unlock(FileId file, LockRange range) {
  Handle* handle = Find(file);
  LogEntry entry{.Op = FileOp::Unlock,
                 .File = NameOf(handle),
                 .Byte = range.First,
                 .LockLength = range.Length};
  if (int error = Count(entry, handle)) return error;
  if (handle == nullptr) return IoError::FileNotOpen;
  handle->Locks.erase(handle->Locks.lower_bound(range.First),
                      handle->Locks.lower_bound(range.First + range.Length));
  return IoError::None;
}

void FakePlatform::MarkHeld(const Handle* handle, LogEntry& entry) const {
  if (handle != nullptr) {
    auto write = handle->Locks.find(LockByte::Write);
    entry.Exclusive = write != handle->Locks.end() && write->second == LockKind::Exclusive;
    auto guard = handle->Locks.lower_bound(LockByte::Guard.First);
    if (guard != handle->Locks.end() && IsGuard(guard->first)) entry.Guard = guard->second;
  }
  entry.Held = signalsHeld_;
}

int FakePlatform::WriteOutput(std::string_view bytes, OutputKind kind) {
  if (OutputError != IoError::None) return OutputError;
  Output.append(bytes);
  if (kind != OutputKind::Program) DataOutput.append(bytes);
  return IoError::None;
}

int FakePlatform::FlushOutput() {
  return OutputError != IoError::None ? OutputError : FlushError;
}

HostText FakePlatform::CommandTail() {
  return CutCommandTail(TextFromHostBytes(Tail, Case::Caseless));
}

}  // namespace korvelin::testing

#include "app/run.h"

namespace korvelin::testing {
int RunWith(FakePlatform& host, const std::string& tail) {
  host.Tail = tail;
  return RunProgram(host);
}
}  // namespace korvelin::testing
