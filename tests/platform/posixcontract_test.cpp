// The contract cases on the POSIX host, in a temporary directory. Another
// run's lock is taken by a child process, since POSIX locks belong to
// processes: one of our own would never exclude us.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/contract.h"
#include "support/heldlock.h"
#include "support/tempdir.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

class ChildLock final : public OtherLock {
 public:
  ChildLock(const std::string& path, LockByte byte, LockKind kind) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      // Nothing of the parent's stays open here but the two pipe ends.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != ready[1] && fd != release[0]) ::close(fd);
      }
      HeldLock lock(path, byte, kind == LockKind::Exclusive);
      char held = lock.Held() ? 1 : 0;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      char signal;
      while (::read(release[0], &signal, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char held = 0;
    held_ = child_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
  }
  ~ChildLock() override {
    if (release_ >= 0) ::close(release_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  bool Held() const override { return held_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};

class PosixScratch final : public Scratch {
 public:
  PosixScratch() {
    const char* argv[] = {"korvelin"};
    host_ = MakeHostPlatform(1, argv);
  }
  Platform& Host() override { return *host_; }
  std::string Path(const std::string& name) override { return (dir_ / name).string(); }
  void AddFile(const std::string& name, const std::string& bytes) override {
    dir_.Write(name, bytes);
  }
  void AddDirectory(const std::string& name) override { fs::create_directories(dir_ / name); }
  bool AddLink(const std::string& name, const std::string& target) override {
    fs::create_symlink(dir_ / target, dir_ / name);
    return true;
  }
  void MakeOld(const std::string& name) override {
    const std::time_t when = 978'350'400;  // 2001-01-01 12:00:00 UTC
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0) << name;
  }
  bool Exists(const std::string& name) override {
    return fs::exists(fs::symlink_status(dir_ / name));
  }
  std::string Bytes(const std::string& name) override { return dir_.Read(name); }
  std::unique_ptr<OtherLock> LockElsewhere(const std::string& name, LockByte byte,
                                           LockKind kind) override {
    return std::make_unique<ChildLock>(Path(name), byte, kind);
  }

 private:
  TempDir dir_;
  std::unique_ptr<Platform> host_;
};

std::unique_ptr<Scratch> MakePosixScratch() {
  return std::make_unique<PosixScratch>();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Posix, PlatformContract, ContractFor(&MakePosixScratch), ContractCaseName);

}  // namespace korvelin::testing
