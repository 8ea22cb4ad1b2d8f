#pragma once
// Holds the lock that runs of the program take on a user file, the way a
// run on another workstation would, until destroyed.

#include <string>

namespace korvelin::testing {

class HeldLock {
 public:
  HeldLock(const std::string& path, bool exclusive);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace korvelin::testing
