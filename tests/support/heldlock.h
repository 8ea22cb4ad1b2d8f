#pragma once
// Holds a lock that runs of the program take on a user file, the way a run
// on another workstation (or of an older release) would, until released or
// destroyed.

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "userfile/userfilelocks.h"

namespace korvelin::testing {

class HeldLock {
 public:
  HeldLock(const std::string& path, bool exclusive) : HeldLock(path, LockByte::Write, exclusive) {}
  // From byte on, length bytes (all the slots, for example).
  HeldLock(const std::string& path, LockOffset byte, bool exclusive,
           std::uint64_t length = kLockLength);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace korvelin::testing
