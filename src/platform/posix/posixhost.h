#pragma once
// The POSIX host (Linux, macOS, the BSDs), private to this folder: the class
// and the helpers its files share. Each .cpp file here is one concern.

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handletable.h"
#include "platform/hostbase.h"
#include "platform/outputbuffer.h"
#include "platform/platform.h"

namespace korvelin::posix {

// errors.cpp: the one place where errno values become the program's numbers.
int MapErrno(int error);
// The errno behind the last MapErrno of this thread, when it gave io.
HostCause CauseOf(int io);

// names.cpp: a name as written, or else resolved component by component,
// each exactly or ignoring case. With lastMayBeMissing, a last component
// that matches nothing is kept as written (the name a new file gets).
// What the directories listed on the way answered is kept in listings: a
// search along PATH looks for one name in many directories, some of them
// the same directory twice (a PATH entry given twice, /bin a link to
// /usr/bin), and one such as /usr/bin holds thousands of entries. A
// directory whose entries changed since (its time moved) is listed again.
struct DirectoryListing {
  dev_t Device;
  ino_t Inode;
  std::int64_t Modified;
  std::u32string Wanted;
  std::optional<std::string> Match;
};
// Which directories, as they were then, held no match for a name, kept
// between runs in the user's cache ("names"): a login without its
// Korvelin.ini then lists no directory of PATH again until one changes.
struct NoMatch {
  std::uint64_t Device;
  std::uint64_t Inode;
  std::int64_t Modified;
  std::uint64_t Key;  // of the name looked for, folded
  bool operator==(const NoMatch&) const = default;
};
struct DirectoryListings {
  std::vector<DirectoryListing> Done;
  std::vector<NoMatch> Memo;
  bool MemoRead = false;
  bool MemoChanged = false;
  std::function<std::string()> FindMemo;  // the memo's name; empty: none
  std::string MemoFile;                   // as found at the first read
};
// Reads the memo of the file named, once; writes it back when it changed.
void ReadNoMatchMemo(DirectoryListings& listings);
void WriteNoMatchMemo(DirectoryListings& listings);
std::optional<std::string> Resolve(std::string_view name, DirectoryListings& listings);
std::optional<std::string> ResolveComponents(std::string_view name, bool lastMayBeMissing,
                                             DirectoryListings& listings);

// files.cpp: writes all bytes, through interruptions; ShortWrite once some
// bytes are stored and the rest cannot be.
int WriteAll(int fd, const unsigned char* data, std::size_t size, std::size_t& put);

// output.cpp: standard output, buffered for a terminal, file or pipe.
OutputBuffer MakeStandardOutput();

// process.cpp
std::string HostProgramPath(const char* argv0);

// storage.cpp: what a sync that failed with this errno gives.
int SyncFailure(int error);
#if defined(__linux__)
// storage.cpp: the file system a statfs f_type names, and whether it is one
// whose files live on a server; "unknown", not network, for one not known.
const char* FileSystemNamed(unsigned long type, bool& network);
#endif

class PosixPlatform final : public HostBase {
 public:
  PosixPlatform(HostText tail, std::string argv0);
  ~PosixPlatform() override;

  // process.cpp
  HostText CommandTail() override { return tail_; }
  std::string Environment(std::string_view name) override;
  const PathConventions& Paths() override { return PosixPaths(); }
  bool CountryUpCase(unsigned char, unsigned char&) override { return false; }
  void HoldSignals(bool hold) override;
  ReadPlan PlanReads() override;
  void LowerThreadPriority() override;

  // clock.cpp
  SystemDate Today() override;
  void Pause(int milliseconds) override;
  std::int64_t MonotonicNs() override;
  std::uint64_t ProcessId() override;
  void KeepNothing() override {
    listings_.FindMemo = nullptr;
    listings_.MemoFile.clear();
  }

  // files.cpp
  bool FileExists(std::string_view name) override;
  int Open(std::string_view name, OpenMode mode, Links links, FileId& file) override;
  int Create(std::string_view name, FileId& file, bool& created) override;
  // rights.cpp
  int MayCreate(std::string_view name, bool& exists) override;
  int BecomeUser(std::string_view account) override;
  Protection ProtectionOf(std::string_view userFile) override;
  int BecomeKeeper(std::string_view account) override;
  void KeepFilesPrivate() override;
  bool OthersMayWrite(FileId file) override;
  // errors.cpp
  HostCause Cause(int error) override { return CauseOf(error); }

  // files.cpp
  int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) override;
  int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
             std::size_t& got) override;
  int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) override;
  int Seek(FileId file, std::uint64_t position) override;
  int Position(FileId file, std::uint64_t& position) override;
  int Size(FileId file, std::uint64_t& size) override;
  int Truncate(FileId file) override;
  FileTimes FileTime(FileId file) override;
  int Glance(FileId file, FileTimes& times, std::uint64_t& size) override;
  FileIdentity Identity(FileId file) override;
  int Close(FileId file) override;
  void CloseAll() override;

  // storage.cpp
  Storage StorageOf(FileId file) override;
  std::string MountOptions(FileId file) override;
  int ReadFromStore(FileId file) override;
  int Sync(FileId file) override;

  // cache.cpp
  std::string CacheFile(std::string_view name, bool make) override;

  // output.cpp
  int WriteError(std::string_view text) override;

  // locks.cpp
  int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) override;
  int Unlock(FileId file, LockRange range) override;
  bool LockWaitsInKernel() override { return true; }

 private:
  // process.cpp
  std::string FindProgramPath() override;
  // files.cpp
  int ReadFrom(FileId file, const std::uint64_t* position, unsigned char* buffer, std::size_t size,
               std::size_t& got);

  struct OpenFile {
    int Fd;
    bool Writable;
    bool FromStore = false;  // reads come from where the file is stored
    // On an SMB share (CIFS): its size and times are asked of the server,
    // and each write stamps its time there (see storage.cpp).
    bool Smb = false;
    // Reads are direct and reach the server (NFS): a read that finds
    // nothing there tells the end, where the client's size may still be
    // from before another client shortened the file.
    bool ReadsReachServer = false;
    // The file system, asked once: on a share each question is a round
    // trip to the server. Null until asked.
    const char* Kind = nullptr;
    bool Network = false;
    // On a share: written or cut since the last sync.
    bool Unsynced = false;
  };
  // storage.cpp: on an SMB share, what the server holds now; false where
  // the client cannot ask (then as the client has it, the size checked by
  // direct reads). And the stamp that makes a write's time known at once.
  static bool SmbAttributes(int fd, FileTimes& times, std::uint64_t& size);
  static int SizeFromReads(int fd, std::uint64_t& size);
  static void SmbStamp(int fd);
  // storage.cpp: the file system of an open file (Kind), asked once.
  static const char* KindOf(OpenFile& open);
  // storage.cpp: what a read of the file needs first; and, after a read or
  // write failed with EINVAL, whether direct I/O was the cause and is now
  // off, so that the operation may be tried again.
  static void BeforeRead(const OpenFile& open);
  static bool LeftDirectIo(const OpenFile& open, int error);
  // Takes a descriptor just opened; only a regular file is ever kept.
  int Opened(int fd, bool writable, bool noLinks, FileId& file);
  // The descriptor of an open file; -1 for any other id.
  int Descriptor(FileId file) const;
  // The descriptor of a file open for writing; -1 for any other id, with
  // the error that an operation that writes gives for it.
  int WritableDescriptor(FileId file, int& error) const;

  HostText tail_;
  std::string argv0_;
  // locks.cpp: sets or clears a lock, waiting or not; 0 or errno.
  int SetLock(int fd, struct flock& lock, bool wait);
  int Await(int fd, struct flock& lock, std::chrono::steady_clock::time_point deadline);

  HandleTable<OpenFile> files_;
  DirectoryListings listings_;  // names.cpp: the directories listed by this host
  bool fileLocks_ = true;       // locks of the open file rather than of the process
  bool lockTaken_ = false;      // a lock was had, so the kind of lock in use is settled
};

}  // namespace korvelin::posix
