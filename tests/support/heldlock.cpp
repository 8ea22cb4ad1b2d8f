#include "support/heldlock.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvelin::testing {

HeldLock::HeldLock(const std::string& path, LockOffset byte, bool exclusive, std::uint64_t length) {
  fd_ = ::open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
  if (fd_ < 0) return;
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(byte);
  lock.l_len = static_cast<off_t>(length);
  held_ = ::fcntl(fd_, F_SETLK, &lock) == 0;
}

void HeldLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace korvelin::testing
