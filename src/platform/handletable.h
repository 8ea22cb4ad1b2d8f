#pragma once
// The table from the program's FileId to a host's own handle (a descriptor,
// a HANDLE), which every host keeps for the files it opened. Ids are never
// reused, so a stale id never reaches a file opened later.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace korvelin {

template <typename Handle>
class HandleTable {
 public:
  FileId Add(Handle handle) {
    FileId file = static_cast<FileId>(next_++);
    entries_.emplace_back(file, handle);
    return file;
  }
  // The handle of an open file; nullptr for any other id.
  const Handle* Find(FileId file) const {
    for (const auto& entry : entries_) {
      if (entry.first == file) return &entry.second;
    }
    return nullptr;
  }
  Handle* Find(FileId file) {
    return const_cast<Handle*>(static_cast<const HandleTable&>(*this).Find(file));
  }
  // Forgets the file; false when it was not open.
  bool Remove(FileId file, Handle& handle) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != file) continue;
      handle = it->second;
      entries_.erase(it);
      return true;
    }
    return false;
  }
  // Forgets every file, handing each handle to close first.
  template <typename Close>
  void Clear(Close close) {
    for (const auto& entry : entries_) close(entry.second);
    entries_.clear();
  }
  std::size_t Size() const { return entries_.size(); }

 private:
  std::vector<std::pair<FileId, Handle>> entries_;
  std::int32_t next_ = 1;
};

}  // namespace korvelin
