#include <string>

#include "platform/windows/breaks.h"
#include "platform/windows/clock.h"
#include "platform/windows/commandline.h"
#include "platform/windows/files.h"
#include "platform/windows/locks.h"
#include "platform/windows/output.h"
#include "platform/windows/widetext.h"
#include "platform/windows/win32.h"

namespace korvelin {
namespace {

std::string HostProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return TextOfWide(path).Bytes;
    }
    path.resize(path.size() * 2);
  }
}

std::string EnvironmentValue(std::string_view name) {
  std::wstring wideName = WideOfText(name);
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n =
        ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return TextOfWide(value).Bytes;
    }
    value.resize(n);
  }
}

class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(HostText tail) : tail_(std::move(tail)) {}
  ~WindowsPlatform() override {
    FlushOutput();
    CloseAll();
  }

  HostText CommandTail() override { return tail_; }
  std::string ProgramPath() override {
    if (!programPathKnown_) programPath_ = HostProgramPath();
    programPathKnown_ = true;
    return programPath_;
  }
  std::string Environment(std::string_view name) override { return EnvironmentValue(name); }
  const PathConventions& Paths() override { return DosPaths(); }
  SystemDate Today() override { return LocalToday(); }
  // The same fold on every workstation, whatever its country settings.
  bool CountryUpCase(unsigned char, unsigned char&) override { return false; }

  bool FileExists(std::string_view name) override { return DiskFileExists(name); }

  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int error = OpenDiskFile(name, mode, links, handle);
    return Added(error, handle, file);
  }
  int Create(std::string_view name, FileId& file) override {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int error = CreateDiskFile(name, handle);
    return Added(error, handle, file);
  }

  int Lock(FileId file, LockKind kind, int timeoutMs) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen
                                          : LockByte(handle, kind, timeoutMs);
  }
  int Unlock(FileId file) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : UnlockByte(handle);
  }

  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen
                                          : ReadFrom(handle, buffer, size, got);
  }
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override {
    put = 0;
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : WriteTo(handle, data, size, put);
  }
  int Seek(FileId file, std::uint64_t position) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : SeekTo(handle, position);
  }
  int Position(FileId file, std::uint64_t& position) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : PositionOf(handle, position);
  }
  int Size(FileId file, std::uint64_t& size) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : SizeOf(handle, size);
  }
  int Truncate(FileId file) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? IoError::FileNotOpen : TruncateAtPosition(handle);
  }
  PackedDateTime FileTime(FileId file) override {
    HANDLE handle = files_.Find(file);
    return handle == INVALID_HANDLE_VALUE ? PackedDateTime{} : PackedWriteTime(handle);
  }
  int Close(FileId file) override { return files_.Close(file); }
  void CloseAll() override { files_.CloseAll(); }

  void HoldSignals(bool hold) override { ConsoleBreaks().Hold(hold); }

  int WriteOutput(std::string_view bytes, OutputKind kind) override {
    return output_.Write(bytes, kind);
  }
  int FlushOutput() override { return output_.Flush(); }

 private:
  int Added(int error, HANDLE handle, FileId& file) {
    file = error ? kNoFile : files_.Add(handle);
    return error;
  }

  HostText tail_;
  std::string programPath_;  // asked for only when a file is not found as named
  bool programPathKnown_ = false;
  FileTable files_;
  StandardOutput output_ = ProcessStandardOutput();
};

}  // namespace

// The command line is the caller's own string: the argument list that the C
// runtime split from it is not used.
std::unique_ptr<Platform> MakeHostPlatform(int, const char* const*) {
  InstallBreakHandler();
  return std::make_unique<WindowsPlatform>(CommandTailText(::GetCommandLineW()));
}

}  // namespace korvelin
