#include "platform/dryrun.h"

#include <algorithm>
#include <chrono>

namespace korvelin {

DryRunHost::~DryRunHost() {
  CloseAll();
}

DryRunHost::Handle* DryRunHost::Find(FileId file) {
  auto it = handles_.find(file);
  return it == handles_.end() ? nullptr : &it->second;
}

DryRunHost::Copy* DryRunHost::Contents(Handle& handle) {
  if (!handle.Real) return &made_[handle.Made];
  return handle.Changed ? &*handle.Changed : nullptr;
}

FileId DryRunHost::Add(Handle handle) {
  FileId id{nextId_++};
  handles_[id] = std::move(handle);
  return id;
}

// As file systems do: a change is stamped now, and later than the last one.
FileTimes DryRunHost::Later(FileTimes before) const {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::int64_t at = std::max<std::int64_t>(now, before.Modified + 1);
  return {at, at};
}

int DryRunHost::TakeCopy(Handle& handle) {
  if (!handle.Real || handle.Changed) return IoError::None;
  FileId real = *handle.Real;
  std::uint64_t size = 0, position = 0;
  if (int error = real_.Size(real, size)) return error;
  if (int error = real_.Position(real, position)) return error;
  Copy copy{std::string(static_cast<std::size_t>(size), '\0'), real_.FileTime(real)};
  std::size_t got = 0;
  if (int error = real_.ReadAt(real, 0, reinterpret_cast<unsigned char*>(copy.Bytes.data()),
                               copy.Bytes.size(), got)) {
    return error;
  }
  copy.Bytes.resize(got);
  handle.Position = position;
  handle.Changed = std::move(copy);
  return IoError::None;
}

bool DryRunHost::FileExists(std::string_view name) {
  return made_.count(std::string(name)) != 0 || real_.FileExists(name);
}

int DryRunHost::MayCreate(std::string_view name, bool& exists) {
  exists = true;
  if (made_.count(std::string(name)) != 0) return IoError::None;
  return real_.MayCreate(name, exists);
}

int DryRunHost::Open(std::string_view name, OpenMode mode, Links links, FileId& file) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  file = kNoFile;
  bool writable = mode == OpenMode::ReadWrite;
  if (made_.count(std::string(name)) != 0) {
    file = Add({std::nullopt, std::string(name), writable, 0, std::nullopt});
    return IoError::None;
  }
  FileId real = kNoFile;
  if (int error = real_.Open(name, mode, links, real)) return error;
  file = Add({real, {}, writable, 0, std::nullopt});
  return IoError::None;
}

int DryRunHost::Create(std::string_view name, FileId& file, bool& created) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  file = kNoFile;
  created = false;
  bool exists = false;
  if (int error = MayCreate(name, exists)) return error;
  if (exists) return Open(name, OpenMode::ReadWrite, Links::Refuse, file);
  made_[std::string(name)] = Copy{{}, Later({})};
  created = true;
  file = Add({std::nullopt, std::string(name), true, 0, std::nullopt});
  return IoError::None;
}

int DryRunHost::Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  return handle->Real ? real_.Lock(*handle->Real, range, kind, timeoutMs) : IoError::None;
}

int DryRunHost::Unlock(FileId file, LockRange range) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  return handle->Real ? real_.Unlock(*handle->Real, range) : IoError::None;
}

int DryRunHost::Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  Copy* copy = Contents(*handle);
  if (copy == nullptr) return real_.Read(*handle->Real, buffer, size, got);
  if (handle->Position < copy->Bytes.size()) {
    got = std::min<std::size_t>(size, copy->Bytes.size() - handle->Position);
    std::copy_n(copy->Bytes.data() + handle->Position, got, buffer);
  }
  handle->Position += got;
  return IoError::None;
}

int DryRunHost::ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
                       std::size_t& got) {
  got = 0;
  std::optional<FileId> real;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    Handle* handle = Find(file);
    if (handle == nullptr) return IoError::FileNotOpen;
    Copy* copy = Contents(*handle);
    if (copy != nullptr) {
      if (position < copy->Bytes.size()) {
        got = std::min<std::size_t>(size, copy->Bytes.size() - position);
        std::copy_n(copy->Bytes.data() + position, got, buffer);
      }
      return IoError::None;
    }
    real = handle->Real;
  }
  // Unchanged: read from the file itself, from as many threads as ask.
  return real_.ReadAt(*real, position, buffer, size, got);
}

int DryRunHost::Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  put = 0;
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (!handle->Writable) return IoError::AccessDenied;
  if (int error = TakeCopy(*handle)) return error;
  Copy& copy = *Contents(*handle);
  std::size_t end = static_cast<std::size_t>(handle->Position) + size;
  if (copy.Bytes.size() < end) copy.Bytes.resize(end);
  std::copy_n(data, size, copy.Bytes.begin() + static_cast<std::ptrdiff_t>(handle->Position));
  handle->Position = end;
  copy.Time = Later(copy.Time);
  put = size;
  return IoError::None;
}

int DryRunHost::Seek(FileId file, std::uint64_t position) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (Contents(*handle) == nullptr) return real_.Seek(*handle->Real, position);
  handle->Position = position;
  return IoError::None;
}

int DryRunHost::Position(FileId file, std::uint64_t& position) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (Contents(*handle) == nullptr) return real_.Position(*handle->Real, position);
  position = handle->Position;
  return IoError::None;
}

int DryRunHost::Size(FileId file, std::uint64_t& size) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  Copy* copy = Contents(*handle);
  if (copy == nullptr) return real_.Size(*handle->Real, size);
  size = copy->Bytes.size();
  return IoError::None;
}

int DryRunHost::Truncate(FileId file) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  if (!handle->Writable) return IoError::AccessDenied;
  if (int error = TakeCopy(*handle)) return error;
  Copy& copy = *Contents(*handle);
  copy.Bytes.resize(static_cast<std::size_t>(handle->Position));
  copy.Time = Later(copy.Time);
  return IoError::None;
}

FileTimes DryRunHost::FileTime(FileId file) {
  Handle* handle = Find(file);
  if (handle == nullptr) return {};
  Copy* copy = Contents(*handle);
  return copy == nullptr ? real_.FileTime(*handle->Real) : copy->Time;
}

FileIdentity DryRunHost::Identity(FileId file) {
  Handle* handle = Find(file);
  return handle != nullptr && handle->Real ? real_.Identity(*handle->Real) : FileIdentity{};
}

Storage DryRunHost::StorageOf(FileId file) {
  Handle* handle = Find(file);
  if (handle == nullptr) return {};
  return handle->Real ? real_.StorageOf(*handle->Real) : Storage{false, "memory"};
}

std::string DryRunHost::MountOptions(FileId file) {
  Handle* handle = Find(file);
  return handle != nullptr && handle->Real ? real_.MountOptions(*handle->Real) : std::string{};
}

int DryRunHost::ReadFromStore(FileId file) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  return handle->Real ? real_.ReadFromStore(*handle->Real) : IoError::None;
}

int DryRunHost::Sync(FileId file) {
  Handle* handle = Find(file);
  if (handle == nullptr) return IoError::FileNotOpen;
  return handle->Real && !handle->Changed ? real_.Sync(*handle->Real) : IoError::None;
}

int DryRunHost::Close(FileId file) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = handles_.find(file);
  if (it == handles_.end()) return IoError::FileNotOpen;
  std::optional<FileId> real = it->second.Real;
  handles_.erase(it);
  return real ? real_.Close(*real) : IoError::None;
}

void DryRunHost::CloseAll() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  for (auto& [id, handle] : handles_) {
    if (handle.Real) real_.Close(*handle.Real);
  }
  handles_.clear();
}

}  // namespace korvelin
