#pragma once
// The host's services, as the rest of the program uses them. Nothing outside
// this folder includes an operating-system header: a host implements this
// interface (the build picks its sources), and tests substitute an in-memory
// fake.
//
// Every file operation returns an I/O error number (0 on success) from the
// table below, whatever the host's own numbering; callers decide what is
// fatal. Names are resolved by the host: an exact match first, then, on hosts
// with case-sensitive names, a directory entry that matches ignoring ASCII
// case.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/charset.h"
#include "util/encoding.h"
#include "util/systemdate.h"

namespace korvelin {

// I/O error numbers, as login scripts see them in the exit status.
namespace IoError {
constexpr int None = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
// Another open of the file refuses to share it (Windows).
constexpr int SharingViolation = 32;
constexpr int NotEnoughMemory = 8;
constexpr int LockViolation = 33;  // another run held the lock all the time a run may wait
constexpr int NoLocks = 36;        // the file system has no lock to give (ENOLCK)
constexpr int NotSupported = 50;   // the file system cannot do what was asked
constexpr int NetworkError = 59;   // the file server cannot be reached, or broke off
constexpr int FileGone = 64;       // the server no longer has the open file (ESTALE)
constexpr int InvalidParameter = 87;
constexpr int ReadPastEnd = 100;  // a read delivered less than asked
constexpr int ShortWrite = 101;   // a write stored less than asked (disk full, quota)
constexpr int FileNotOpen = 103;
constexpr int WriteProtected = 150;  // critical device error 0: read-only medium
constexpr int UnknownUnit = 151;     // critical device error 1: no such device
constexpr int DeviceFault = 162;     // critical device error 12: general failure
}  // namespace IoError

// A file the host opened, as the program names it: no number the program
// could compute, and no host's own handle (a descriptor is not a HANDLE).
enum class FileId : std::int32_t {};
constexpr FileId kNoFile{-1};

enum class OpenMode { ReadOnly, ReadWrite };
// Whether an open may go through a symbolic link in the last component. The
// user data file never is: anyone may replace it in a shared directory.
enum class Links { Follow, Refuse };
// What standard output carries: the program's own text, whose line ends and
// bell work, or text that came from a file or the command line, which must
// never steer a terminal; a data field is such text padded to a width in
// bytes, which a terminal shows as that many columns whatever the bytes
// become (a name in UTF-8 takes fewer columns than bytes).
// Unicode is UTF-8 text that the program made for scripts, every control or
// format character of data already escaped: a terminal shows it as UTF-8,
// with its tabs and line ends.
enum class OutputKind { Program, Data, DataField, Unicode };
enum class LockKind { Shared, Exclusive };
// Where a lock byte lies in a file. Locks are of bytes beyond the records,
// never of a record, so that hosts that share a file exclude each other byte
// for byte.
using LockOffset = std::uint64_t;
constexpr std::uint64_t kLockLength = 1;
// The bytes one lock covers: a byte, or a run of bytes locked and let go as
// one. A byte stands for the range of itself alone.
struct LockRange {
  // Not explicit: a byte is a range.
  constexpr LockRange(LockOffset first, std::uint64_t length = kLockLength)
      : First(first), Length(length) {}
  LockOffset First;
  std::uint64_t Length;
  bool operator==(const LockRange&) const = default;
};

// The times of a file, as instants in nanoseconds since 1970-01-01 00:00
// UTC at the host's full precision; 0 when unknown.
struct FileTimes {
  // When the data was last written, or the time set by touch or an archive.
  std::int64_t Modified = 0;
  // When the file itself last changed in any way, by the clock of the host
  // that stores it; a host without such a time gives Modified.
  std::int64_t Changed = 0;
  friend bool operator==(const FileTimes&, const FileTimes&) = default;
};

// What tells one file from every other file of a host while it exists: the
// volume and the file's number on it. {0, 0} when the host cannot tell.
struct FileIdentity {
  std::uint64_t Volume = 0;
  std::uint64_t Number = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Where an open file is stored. Network file systems (NFS, SMB, FUSE,
// cluster file systems) have clients that may answer reads and sizes from
// this machine's cache while another machine changes the file, store writes
// later than they return, and carry each lock request to a server, where an
// interrupted request may hang the client.
struct Storage {
  bool Network = false;
  std::string Kind;  // the file system as the host names it: "ext4", "nfs", "fuse"
};

// How a run should read a large file, for the state of the machine at the
// moment it asks.
struct ReadPlan {
  // ReadAt calls on one file worth making at once: the processors the run
  // may use that other work leaves free, where the host reads in parallel
  // at all; at least 1.
  unsigned Threads = 1;
  // Far more work wants a processor than there are (a storm of logins on
  // one machine): a run's scan should wait for everything else.
  bool Crowded = false;
};

// How a host writes paths: the characters after which a file name may
// follow directly, the directory separator, and what separates PATH entries.
struct PathConventions {
  CharSet Delimiters;
  char Separator;
  char ListSeparator;
  char DriveMark;  // 0 on hosts without drive letters
};
const PathConventions& DosPaths();    // {NUL, ':', '\\'}, ';'
const PathConventions& PosixPaths();  // {NUL, '/'}, ':'

// What the host itself said of a failure: its own number, the name it goes
// by ("ENOLCK"; "" where the host has no names) and its text ("No locks
// available"). Code 0: the host said nothing.
struct HostCause {
  std::int64_t Code = 0;
  std::string Name;
  std::string Text;
};

// Whether a user file is kept by an account of its own: its directory, and
// the file where there is one, belong to one account other than root and
// let no one else read or write them (the directory may let others pass
// through to it). Then only that account, which the PAM hook runs the
// program as, reads or changes the counts.
struct Protection {
  std::string Account;           // the directory's owner where that is not root; else empty
  std::uint64_t AccountId = 0;   // that account's number
  bool DirectoryClosed = false;  // no one but the owner may list or change the directory
  bool FileOwned = true;         // the user file, where there is one, is the owner's too
  bool FileClosed = true;        // and no one else may read or write it
  bool IsKeeper = false;         // this process has that account's rights
  bool IsRoot = false;           // this process may take them
  bool Protected() const { return !Account.empty() && DirectoryClosed && FileOwned && FileClosed; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Process and environment.
  // The text after the program name, at most 127 bytes.
  virtual HostText CommandTail() = 0;
  virtual std::string ProgramPath() = 0;                       // empty when the host cannot tell
  virtual std::string Environment(std::string_view name) = 0;  // empty when absent
  virtual const PathConventions& Paths() = 0;
  virtual SystemDate Today() = 0;
  // The country's upper-case mapping of one character; false when the host
  // offers none (then the built-in table is the whole mapping).
  virtual bool CountryUpCase(unsigned char c, unsigned char& upper) = 0;

  // True when the name resolves to something that is not a directory.
  virtual bool FileExists(std::string_view name) = 0;

  // Files. Only regular files open: anything else there (a FIFO, a device,
  // a directory) is AccessDenied, and no open ever waits for a peer. With
  // Links::Refuse, and for every read/write open, a symbolic link in the last
  // component is AccessDenied. Open does not create. Create opens an
  // existing file read/write as it is, or makes a new empty one if, at that
  // moment, there is none: created says which (emptying is the caller's,
  // under its lock); it never goes through a link. A missing directory on
  // the way is FileNotFound or PathNotFound, as the host has it; a regular
  // file on the way is PathNotFound.
  virtual int Open(std::string_view name, OpenMode mode, Links links, FileId& file) = 0;
  virtual int Create(std::string_view name, FileId& file, bool& created) = 0;
  // What Create would come to for the name, making and changing nothing:
  // exists says whether something is there already, which Create would open
  // read/write; otherwise, whether the directory lets this process make it.
  virtual int MayCreate(std::string_view name, bool& exists) = 0;
  // Whether others than the file's owner may write the open file, as far
  // as the host can tell from its permissions; true where it cannot tell.
  virtual bool OthersMayWrite(FileId file) = 0;
  // Locks a range, waiting at most timeoutMs and going on as soon as the
  // holder lets go; LockViolation when it cannot be had. With a time of 0, or
  // on a host whose requests cannot wait (LockWaitsInKernel), it asks once
  // and never waits, so no request is interrupted. A shared lock
  // needs a file open for reading, an exclusive one a file open read/write.
  // Each range is unlocked as it was locked, on its own; unlocking one that
  // is not locked is no error. Locks go when the file is closed, and on
  // some hosts when any descriptor of the same file is closed: never open a
  // locked file a second time.
  virtual int Lock(FileId file, LockRange range, LockKind kind, int timeoutMs) = 0;
  virtual int Unlock(FileId file, LockRange range) = 0;
  // Whether a lock request can wait in the kernel up to a time. Windows
  // cannot (LockFileEx waits without limit or not at all): its callers ask
  // again themselves.
  virtual bool LockWaitsInKernel() = 0;
  // A read delivers all bytes asked for unless it reaches the end: then
  // fewer, and it still succeeds.
  virtual int Read(FileId file, unsigned char* buffer, std::size_t size, std::size_t& got) = 0;
  // The same at a position; several threads may read one file so at once.
  // The file position is undefined afterwards: seek before Read or Write.
  virtual int ReadAt(FileId file, std::uint64_t position, unsigned char* buffer, std::size_t size,
                     std::size_t& got) = 0;
  // A write that stores fewer bytes than asked reports how many it stored.
  // Writes and truncation through a file opened read-only are AccessDenied.
  // Every operation on an id that is not open (never was, or was closed) is
  // FileNotOpen.
  virtual int Write(FileId file, const unsigned char* data, std::size_t size, std::size_t& put) = 0;
  virtual int Seek(FileId file, std::uint64_t position) = 0;
  virtual int Position(FileId file, std::uint64_t& position) = 0;
  virtual int Size(FileId file, std::uint64_t& size) = 0;
  virtual int Truncate(FileId file) = 0;  // the file ends at the current position
  // Fresh from the server on network file systems; 0 and 0 on failure.
  virtual FileTimes FileTime(FileId file) = 0;
  // What tells whether the file changed, at the least cost the host has: its
  // times and a size, from the server on network file systems, in one
  // question where the host can. The size may stay too large for a while
  // after another client shortened the file, which moves the times. For
  // noticing change only: what a run reads or writes rests on Size.
  virtual int Glance(FileId file, FileTimes& times, std::uint64_t& size) {
    times = FileTime(file);
    return Size(file, size);
  }
  virtual FileIdentity Identity(FileId file) = 0;
  virtual Storage StorageOf(FileId file) = 0;
  // The options of the mount that holds the file, comma-separated as the
  // host's mount table gives them, with the client's own settings that
  // matter for sharing a file (on Linux, the CIFS module's enable_oplocks,
  // and quick-read=on and stat-prefetch=on for a GlusterFS client that runs
  // those caches); empty where the host keeps no such table.
  virtual std::string MountOptions(FileId) { return {}; }
  // From now on, reads of the file come from where it is stored, not from a
  // cache of this machine; where the host cannot tell the two apart, reads
  // stay as they are. A file may then read past an end its size gives.
  virtual int ReadFromStore(FileId file) = 0;
  // Returns once the writes made so far are stored where the file lives.
  virtual int Sync(FileId file) = 0;
  virtual int Close(FileId file) = 0;  // FileNotOpen for a file that is not open
  // Closes whatever is still open, as the host does when a process ends.
  virtual void CloseAll() = 0;

  // The name of a file in the user's own cache directory, for what runs keep
  // between them on this machine; with make, the directory is made (readable
  // by its owner only) when missing. Empty when the user has none.
  virtual std::string CacheFile(std::string_view name, bool make) = 0;

  // Waits so long, doing nothing.
  virtual void Pause(int milliseconds) = 0;
  // A clock that never goes back, in nanoseconds from a moment of the host's
  // choosing: only the difference of two readings means anything.
  virtual std::int64_t MonotonicNs() = 0;
  // The number of this process, as the host's process list shows it.
  virtual std::uint64_t ProcessId() = 0;
  // From now on the host keeps nothing of its own between runs (what a
  // search for a name found), as for a run that must change nothing.
  virtual void KeepNothing() = 0;

  // How a run should read a large file at this moment.
  virtual ReadPlan PlanReads() = 0;
  // Lets the calling thread's work wait for all other work: on a crowded
  // machine it gets a processor after everything else. Does nothing where
  // the host cannot.
  virtual void LowerThreadPriority() = 0;

  // The host's own cause of the last failure it gave as this I/O error
  // number on this thread; Code 0 when its last failure had another number.
  virtual HostCause Cause(int error) = 0;
  // From now on this process has the rights of the named account alone,
  // for good: None, FileNotFound for no such account, AccessDenied when the
  // process may not take another account's rights.
  virtual int BecomeUser(std::string_view account) = 0;
  // Who keeps the user file of that name, by the rights of its directory
  // and of the file; nothing where the host has no such rights.
  virtual Protection ProtectionOf(std::string_view) { return {}; }
  // From now on this process has the rights of the account that keeps a
  // protected user file, with its own group alone, for good; as BecomeUser.
  virtual int BecomeKeeper(std::string_view) { return IoError::AccessDenied; }
  // From now on, files this process makes are readable by itself alone.
  virtual void KeepFilesPrivate() {}

  // While held, a keyboard break or a termination request waits; on release
  // a waiting one ends the process with status 255.
  virtual void HoldSignals(bool hold) = 0;

  // Standard output: bytes in code page 437 (data may also be UTF-8). A
  // terminal gets them in its own character set, with every control byte of
  // data made visible; files and pipes get them unchanged. Writes may be
  // buffered: an error may show only at a later write or at the flush.
  virtual int WriteOutput(std::string_view bytes, OutputKind kind) = 0;
  virtual int FlushOutput() = 0;
  // Standard error: UTF-8 text, written at once, for the error of a run
  // whose standard output is data for a script.
  virtual int WriteError(std::string_view text) = 0;
};

// The host the program runs on, from the process's argument list. Also
// installs the keyboard-break handler: an interrupted run ends with 255.
std::unique_ptr<Platform> MakeHostPlatform(int argc, const char* const* argv);

}  // namespace korvelin
