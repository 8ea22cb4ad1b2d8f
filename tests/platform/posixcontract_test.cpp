// The contract cases on the POSIX host, in a temporary directory. Another
// run's lock is taken by a child process, since POSIX locks belong to
// processes: one of our own would never exclude us.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/contract.h"
#include "support/heldlock.h"
#include "support/tempdir.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

class ChildLock final : public OtherLock {
 public:
  ChildLock(const std::string& path, LockOffset byte, LockKind kind) {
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

// Environment variables as they were, put back when it goes.
class SavedEnvironment {
 public:
  SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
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
  void SetCacheHome(const std::string& name) override {
    ::unsetenv("HOME");
    if (name.empty()) {
      ::unsetenv("XDG_CACHE_HOME");
    } else {
      ::setenv("XDG_CACHE_HOME", Path(name).c_str(), 1);
    }
  }
  std::unique_ptr<OtherLock> LockElsewhere(const std::string& name, LockOffset byte,
                                           LockKind kind) override {
    return std::make_unique<ChildLock>(Path(name), byte, kind);
  }

 private:
  TempDir dir_;
  std::unique_ptr<Platform> host_;
  SavedEnvironment saved_{"HOME", "XDG_CACHE_HOME"};
};

std::unique_ptr<Scratch> MakePosixScratch() {
  return std::make_unique<PosixScratch>();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Posix, PlatformContract, ContractFor(&MakePosixScratch), ContractCaseName);

// What others may change could be made to steer what a run writes there: a
// cache directory, or the directory it is in, that others may write to is
// not used, nor is a link put in the place of the cache directory.
TEST(PosixCache, OnlyADirectoryTheUserAloneMayChangeIsUsed) {
  struct Case {
    const char* what;
    bool (*arrange)(const fs::path& base);  // false: not possible here (it needs root)
  };
  const Case cases[] = {
      {"base writable by all",
       [](const fs::path& base) { return ::chmod(base.c_str(), 0777) == 0; }},
      {"base writable by another group",
       [](const fs::path& base) {
         return ::chmod(base.c_str(), 0770) == 0 &&
                ::chown(base.c_str(), static_cast<uid_t>(-1), ::getegid() + 1) == 0;
       }},
      {"cache directory writable by all",
       [](const fs::path& base) {
         fs::create_directory(base / "korvelin");
         return ::chmod((base / "korvelin").c_str(), 0777) == 0;
       }},
      {"cache directory a link",
       [](const fs::path& base) {
         fs::create_directory(base / "elsewhere");
         fs::create_directory_symlink(base / "elsewhere", base / "korvelin");
         return true;
       }},
  };
  for (const Case& c : cases) {
    PosixScratch scratch;
    scratch.AddDirectory("home");
    scratch.SetCacheHome("home");
    fs::path base = scratch.Path("home");
    ::chmod(base.c_str(), 0700);
    ASSERT_FALSE(scratch.Host().CacheFile("hints", true).empty()) << c.what << ": as it was made";
    fs::remove_all(base / "korvelin");
    if (!c.arrange(base)) continue;
    EXPECT_EQ(scratch.Host().CacheFile("hints", true), "") << c.what;
  }
}

// Run as root with another user's HOME (a PAM hook, sudo keeping HOME), a
// run keeps no hint and makes nothing anywhere under that HOME, however its
// .cache is set up, and follows no link out of it.
TEST(PosixCache, NothingIsMadeInAHomeThatIsNotTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a directory to another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    void (*arrange)(const fs::path& home, const fs::path& outside);
    const char* mustNotExist;  // relative to the scratch directory
  };
  const Case cases[] = {
      {"no .cache yet", [](const fs::path&, const fs::path&) {}, "home/.cache"},
      {".cache a link to a directory of root's",
       [](const fs::path& home, const fs::path& outside) {
         fs::create_directory_symlink(outside, home / ".cache");
       },
       "outside/korvelin"},
      {"the user's own .cache",
       [](const fs::path& home, const fs::path&) {
         fs::create_directory(home / ".cache");
         ::chown((home / ".cache").c_str(), kOther, kOther);
       },
       "home/.cache/korvelin"},
  };
  for (const Case& c : cases) {
    PosixScratch scratch;
    scratch.AddDirectory("home");
    scratch.AddDirectory("outside");
    fs::path home = scratch.Path("home"), outside = scratch.Path("outside");
    ::chmod(outside.c_str(), 0700);
    ASSERT_EQ(::chown(home.c_str(), kOther, kOther), 0);
    ::chmod(home.c_str(), 0755);
    c.arrange(home, outside);
    scratch.SetCacheHome("");
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(scratch.Host().CacheFile("offsets", true), "") << c.what;
    EXPECT_FALSE(fs::exists(scratch.Path(c.mustNotExist))) << c.what;
    ::unsetenv("HOME");
  }
}

}  // namespace korvelin::testing
