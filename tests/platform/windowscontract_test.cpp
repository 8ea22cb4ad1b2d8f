// The contract cases on the Windows host, in a temporary directory. Windows
// locks belong to a file handle, not a process: another handle of our own
// stands for another run.

#include <filesystem>

#include "platform/contract.h"
#include "platform/windows/win32.h"
#include "support/tempdir.h"
#include "userfile/userfilelocks.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

class HandleLock final : public OtherLock {
 public:
  HandleLock(const std::wstring& path, LockOffset byte, LockKind kind)
      : offset_(static_cast<std::uint64_t>(byte)) {
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at = Place();
    DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    held_ = ::LockFileEx(handle_, flags, 0, static_cast<DWORD>(kLockLength), 0, &at);
  }
  ~HandleLock() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at = Place();
    if (held_) ::UnlockFileEx(handle_, 0, static_cast<DWORD>(kLockLength), 0, &at);
    ::CloseHandle(handle_);
  }
  bool Held() const override { return held_; }

 private:
  OVERLAPPED Place() const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset_);
    at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    return at;
  }
  std::uint64_t offset_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool held_ = false;
};

class WindowsScratch final : public Scratch {
 public:
  Platform& Host() override { return *host_; }
  std::string Path(const std::string& name) override {
    std::string path = dir_.Path().string() + "\\" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  void AddFile(const std::string& name, const std::string& bytes) override {
    dir_.Write(name, bytes);
  }
  void AddDirectory(const std::string& name) override { fs::create_directories(dir_ / name); }
  // Wine (8.0) makes no reparse points: CreateSymbolicLinkW succeeds there
  // without a link, so only a link that is there counts.
  bool AddLink(const std::string& name, const std::string& target) override {
    std::wstring link = Wide(name);
    ::CreateSymbolicLinkW(link.c_str(), Wide(target).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  void MakeOld(const std::string& name) override {
    SYSTEMTIME utc{};
    utc.wYear = 2001;
    utc.wMonth = 1;
    utc.wDay = 1;
    utc.wHour = 12;
    FILETIME when;
    ASSERT_TRUE(::SystemTimeToFileTime(&utc, &when));
    HANDLE file =
        ::CreateFileW(Wide(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &when));
    ::CloseHandle(file);
  }
  bool Exists(const std::string& name) override {
    return ::GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string Bytes(const std::string& name) override { return dir_.Read(name); }
  void SetCacheHome(const std::string& name) override {
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", name.empty() ? nullptr : Wide(name).c_str());
  }
  ~WindowsScratch() override {
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", saved_.empty() ? nullptr : saved_.c_str());
  }
  std::unique_ptr<OtherLock> LockElsewhere(const std::string& name, LockOffset byte,
                                           LockKind kind) override {
    return std::make_unique<HandleLock>(Wide(name), byte, kind);
  }

 private:
  std::wstring Wide(const std::string& name) { return (dir_ / name).make_preferred().wstring(); }

  // LOCALAPPDATA as it was.
  static std::wstring Saved() {
    wchar_t value[1024];
    DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
  }

  TempDir dir_;
  std::unique_ptr<Platform> host_ = MakeHostPlatform(0, nullptr);
  std::wstring saved_ = Saved();
};

std::unique_ptr<Scratch> MakeWindowsScratch() {
  return std::make_unique<WindowsScratch>();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Windows, PlatformContract, ContractFor(&MakeWindowsScratch),
                         ContractCaseName);

}  // namespace korvelin::testing
