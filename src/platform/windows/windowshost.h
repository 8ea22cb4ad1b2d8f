#pragma once
// The Windows host, through the wide-character Win32 API, private to this
// folder: the class and the helpers its files share. Each .cpp file here is
// one concern.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handletable.h"
#include "platform/hostbase.h"
#include "platform/outputbuffer.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace korvelin::windows {

// errors.cpp: the one place where Win32 error codes become the program's
// numbers.
int MapWin32Error(DWORD code);
int LastError();  // MapWin32Error(GetLastError())
// The Win32 code behind the last mapping of this thread, when it gave io.
HostCause CauseOf(int io);

// process.cpp: what follows the program name on the command line (quoted,
// or up to the first blank) and the blanks after it; and that tail as the
// program takes it, converted and cut as on every host.
std::wstring_view CommandTailOf(std::wstring_view commandLine);
HostText CommandTailText(std::wstring_view commandLine);

// breaks.cpp: whether a console break ends the run now or at the release of
// a hold. Breaks come on a thread of their own, so every step is under one
// lock, and the run ends under it.
class BreakGate {
 public:
  explicit BreakGate(void (*endRun)()) : endRun_(endRun) {}
  // On release, a break that came during the hold ends the run.
  void Hold(bool hold);
  // Ends the run at once unless held. True when held: the break's thread
  // must then not return, since the release ends the run.
  bool Arrive();

 private:
  void (*endRun_)();
  bool held_ = false;
  bool pending_ = false;
};
void InstallBreakHandler();

// output.cpp: standard output, for a console as Unicode text, for a file or
// pipe as bytes.
OutputBuffer MakeStandardOutput();

class WindowsPlatform final : public HostBase {
 public:
  explicit WindowsPlatform(HostText tail);
  ~WindowsPlatform() override;

  // process.cpp
  HostText CommandTail() override { return tail_; }
  std::string Environment(std::string_view name) override;
  const PathConventions& Paths() override { return DosPaths(); }
  // The same fold on every workstation, whatever its country settings.
  bool CountryUpCase(unsigned char, unsigned char&) override { return false; }

  ReadPlan PlanReads() override;
  void LowerThreadPriority() override;

  // breaks.cpp
  void HoldSignals(bool hold) override;

  // clock.cpp
  SystemDate Today() override;
  std::int64_t MonotonicNs() override;

  // files.cpp
  bool FileExists(std::string_view name) override;
  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override;
  int Create(std::string_view name, FileId& file, bool& created) override;
  int MayCreate(std::string_view name, bool& exists) override;
  // Who may write is in the file's ACL, which this host does not read.
  bool OthersMayWrite(FileId) override { return true; }
  // output.cpp
  int WriteError(std::string_view text) override;
  // errors.cpp
  HostCause Cause(int error) override { return CauseOf(error); }
  // No account's rights can be taken here.
  int BecomeUser(std::string_view) override { return IoError::AccessDenied; }
  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override;
  int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
             std::size_t& got) override;
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override;
  int Seek(FileId file, std::uint64_t position) override;
  int Position(FileId file, std::uint64_t& position) override;
  int Size(FileId file, std::uint64_t& size) override;
  int Truncate(FileId file) override;
  int Close(FileId file) override;
  void CloseAll() override;
  FileIdentity Identity(FileId file) override;

  // cache.cpp
  std::string CacheFile(std::string_view name, bool make) override;

  // clock.cpp
  FileTimes FileTime(FileId file) override;

  // storage.cpp
  Storage StorageOf(FileId file) override;
  int ReadFromStore(FileId file) override;
  int Sync(FileId file) override;
  void Pause(int milliseconds) override;

  // locks.cpp
  int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) override;
  int Unlock(FileId file, LockRange range) override;
  bool LockWaitsInKernel() override { return false; }
  std::uint64_t ProcessId() override;
  void KeepNothing() override {}  // names are found by the file system itself

 private:
  // process.cpp
  std::string FindProgramPath() override;

  struct OpenFile {
    HANDLE Handle;
    bool Writable;
    // On a share: each write stamps its time, which a server (Samba, as
    // Windows until the writer closes) does not move for writes while other
    // handles are open, so that other runs see this one get on.
    bool Remote = false;
  };
  // files.cpp: the handle behind a file id, INVALID_HANDLE_VALUE when the id
  // is not open.
  HANDLE Find(FileId file) const;
  // Takes a handle just opened; only a disk file is ever kept.
  int Opened(HANDLE handle, bool writable, bool refuseLinks, FileId& file);

  HostText tail_;
  HandleTable<OpenFile> files_;
};

}  // namespace korvelin::windows
