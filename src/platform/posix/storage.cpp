// Where a file is stored, and reading and writing it at the server rather
// than through this machine's caches on network file systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/vfs.h>
#else
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

#if defined(__linux__)
struct FileSystemName {
  unsigned long Magic;
  const char* Name;
  bool Network;
};

// The f_type values of linux/magic.h (and of the file systems that keep
// theirs in their own sources), for the file systems a shared directory
// may be on.
constexpr FileSystemName kFileSystems[] = {
    {0xEF53, "ext4", false},        {0x58465342, "xfs", false},   {0x9123683E, "btrfs", false},
    {0x01021994, "tmpfs", false},   {0x4D44, "vfat", false},      {0x2011BAB0, "exfat", false},
    {0x5346544E, "ntfs", false},    {0x7366746E, "ntfs3", false}, {0x2FC12FC1, "zfs", false},
    {0x794C7630, "overlay", false}, {0x65735546, "fuse", true},   {0x6969, "nfs", true},
    {0x517B, "smb", true},          {0xFF534D42, "cifs", true},   {0xFE534D42, "smb2", true},
    {0x00C36400, "ceph", true},     {0x01021997, "9p", true},     {0x5346414F, "afs", true},
    {0x6B414653, "afs", true},      {0x7461636F, "ocfs2", true},  {0x01161970, "gfs2", true},
    {0x0BD00BD0, "lustre", true},   {0x73757245, "coda", true},   {0x47504653, "gpfs", true},
    {0xAAD7AAEA, "panfs", true},    {0x564C, "ncp", true},
};
#endif

}  // namespace

#if defined(__linux__)
const char* FileSystemNamed(unsigned long type, bool& network) {
  network = false;
  auto magic = type & 0xFFFFFFFFu;
  for (const FileSystemName& known : kFileSystems) {
    if (known.Magic == magic) {
      network = known.Network;
      return known.Name;
    }
  }
  return "unknown";
}
#endif

namespace {

#if defined(__linux__)
// The file system of an open file, as the table names it; "unknown" for
// one not in it, nullptr when the host does not answer.
const char* FileSystemOf(int fd, bool& network) {
  struct statfs info {};
  network = false;
  if (::fstatfs(fd, &info) != 0) return nullptr;
  return FileSystemNamed(static_cast<unsigned long>(info.f_type), network);
}

bool IsSmb(std::string_view name) {
  return name == "smb" || name == "cifs" || name == "smb2";
}
#endif

}  // namespace

#if defined(__linux__)
// The file system of an open file, asked of the host once.
const char* PosixPlatform::KindOf(OpenFile& open) {
  if (open.Kind == nullptr) open.Kind = FileSystemOf(open.Fd, open.Network);
  return open.Kind;
}
#endif

Storage PosixPlatform::StorageOf(FileId file) {
  int fd = Descriptor(file);
  if (fd < 0) return {};
#if defined(__linux__)
  OpenFile* open = files_.Find(file);
  if (KindOf(*open) == nullptr) return {};
  return {open->Network, open->Kind};
#else
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return {};
  return {(info.f_flags & MNT_LOCAL) == 0, info.f_fstypename};
#endif
}

#if defined(__linux__)
namespace {

// Reads a small system file whole, up to a bound: the mount table of a
// machine with thousands of mounts is cut, not read without end.
std::string ReadSystemFile(const char* path, std::size_t most) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  while (text.size() < most) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// A mount point as the mount table spells it: space, tab, newline and
// backslash as three octal digits after a backslash.
std::string Unescaped(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    bool octal = field[i] == '\\' && i + 3 < field.size();
    if (octal && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// The caching translators a GlusterFS client runs that docs/locking.md
// (GlusterFS) shows to matter: quick-read answers reads of small files from
// what it kept, md-cache (the volume's stat-prefetch) a file's times. The
// client shows the translators of its graph in the mount's hidden .meta
// directory, one entry each, named VOLUME-TRANSLATOR. A bounded look.
struct GlusterCaches {
  bool QuickRead = false;
  bool MdCache = false;
};

GlusterCaches CachesOf(const std::string& mountPoint) {
  GlusterCaches caches;
  std::string graph = mountPoint + "/.meta/graphs/active";
  DIR* entries = ::opendir(graph.c_str());
  if (entries == nullptr) return caches;
  auto endsWith = [](std::string_view name, std::string_view end) {
    return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
  };
  for (int seen = 0; seen < 1024; ++seen) {
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    caches.QuickRead = caches.QuickRead || endsWith(name, "-quick-read");
    caches.MdCache = caches.MdCache || endsWith(name, "-md-cache");
  }
  ::closedir(entries);
  return caches;
}

}  // namespace
#endif

// The mount whose device is the file's, from /proc/self/mountinfo: its
// options and the file system's own, joined.
std::string PosixPlatform::MountOptions(FileId file) {
#if defined(__linux__)
  struct stat info {};
  int fd = Descriptor(file);
  if (fd < 0 || ::fstat(fd, &info) != 0) return {};
  std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  std::string table = ReadSystemFile("/proc/self/mountinfo", 1 << 20);
  for (std::size_t at = 0; at < table.size();) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    std::string_view line(table.data() + at, end - at);
    at = end + 1;
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
    std::vector<std::string_view> fields;
    for (std::size_t from = 0; from <= line.size();) {
      std::size_t space = std::min(line.find(' ', from), line.size());
      fields.push_back(line.substr(from, space - from));
      from = space + 1;
    }
    if (fields.size() < 10 || fields[2] != device) continue;
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    std::string options = std::string(fields[5]) + "," + std::string(fields[dash + 3]);
    std::string_view type = fields[dash + 1];
    if (type == "cifs" || type == "smb3") {
      std::string oplocks = ReadSystemFile("/sys/module/cifs/parameters/enable_oplocks", 16);
      if (!oplocks.empty()) options += ",enable_oplocks=" + oplocks.substr(0, 1);
    }
    if (type == "fuse.glusterfs") {
      GlusterCaches caches = CachesOf(Unescaped(fields[4]));
      if (caches.QuickRead) options += ",quick-read=on";
      if (caches.MdCache) options += ",stat-prefetch=on";
    }
    return options;
  }
#else
  (void)file;
#endif
  return {};
}

namespace {

bool Direct(int fd) {
#if defined(O_DIRECT)
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) != 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

#if defined(__linux__)
// What SMB shares need of this host. A Linux CIFS client caches a file's
// attributes while this machine holds it open, which at a busy site is
// always, and takes a size from the server only when it is larger than its
// own, so a reset by another client is not seen here; and a server keeps a
// file's write time unchanged by writes while other handles are open
// (Samba does so, as Windows does until the writer closes), so the times do
// not show that other runs get on. So the size and times come from the
// server by the client's query passthrough, each write stamps the time
// explicitly, which the server applies at once, and I/O is direct: CIFS
// chooses a file's I/O at open, and O_DIRECT set later makes every read fail.
namespace {

// Opens the file again with O_DIRECT, through its descriptor so that it is
// the very same file, and gives the new description the old one's number;
// no lock is held yet.
void ReopenDirect(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int direct = ::open(self.c_str(), (flags & O_ACCMODE) | O_DIRECT | O_NONBLOCK | O_CLOEXEC);
  if (direct < 0) return;
  struct stat before {
  }, after{};
  if (::fstat(fd, &before) == 0 && ::fstat(direct, &after) == 0 && before.st_dev == after.st_dev &&
      before.st_ino == after.st_ino) {
    ::dup3(direct, fd, O_CLOEXEC);
  }
  ::close(direct);
}

// The CIFS client's CIFS_QUERY_INFO ioctl (its cifs_ioctl.h), asking for
// FileNetworkOpenInformation (MS-FSCC 2.4.29).
struct SmbQueryHeader {
  std::uint32_t InfoType;
  std::uint32_t FileInfoClass;
  std::uint32_t AdditionalInformation;
  std::uint32_t Flags;
  std::uint32_t InputBufferLength;  // in: room for the answer; out: its size
  std::uint32_t OutputBufferLength;
};
struct SmbQueryInfo : SmbQueryHeader {
  unsigned char Answer[56];
};
static_assert(sizeof(SmbQueryHeader) == 24 && sizeof(SmbQueryInfo) == 24 + 56);
// The ioctl's number is made of the header alone, as the client declares it.
const unsigned long kCifsQueryInfo = _IOWR(0xCF, 7, SmbQueryHeader);
constexpr std::uint32_t kFileInfo = 1;
constexpr std::uint32_t kFileNetworkOpenInformation = 34;

std::uint64_t Little64(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// 100 ns ticks since 1601 to nanoseconds since 1970.
std::int64_t FromFileTime(std::uint64_t ticks) {
  constexpr std::int64_t k1601To1970 = 116444736000000000;
  return (static_cast<std::int64_t>(ticks) - k1601To1970) * 100;
}
}  // namespace
#endif

// Direct I/O where the file system takes it for this descriptor (NFS and
// FUSE do, with no alignment asked of the caller); where it does not, or a
// read or write refuses it later, this machine's cached pages of the file
// are dropped before every read instead.
int PosixPlatform::ReadFromStore(FileId file) {
  OpenFile* open = files_.Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  open->FromStore = true;
#if defined(__linux__)
  const char* name = KindOf(*open);
  std::string_view kind = name == nullptr ? "" : name;
  if (IsSmb(kind)) {
    open->Smb = true;
    ReopenDirect(open->Fd);
    return IoError::None;
  }
#endif
#if defined(O_DIRECT)
  int flags = ::fcntl(open->Fd, F_GETFL);
  if (flags >= 0) ::fcntl(open->Fd, F_SETFL, flags | O_DIRECT);
#endif
#if defined(__linux__)
  // An NFSv4 client that held the file open gave its old size for a moment
  // after another client's reset, and a run ended 100 (tests/netfs).
  open->ReadsReachServer = kind == "nfs" && Direct(open->Fd);
#endif
  return IoError::None;
}

bool PosixPlatform::SmbAttributes(int fd, FileTimes& times, std::uint64_t& size) {
#if defined(__linux__)
  SmbQueryInfo query{};
  query.InfoType = kFileInfo;
  query.FileInfoClass = kFileNetworkOpenInformation;
  query.InputBufferLength = sizeof query.Answer;
  query.OutputBufferLength = sizeof query.Answer;
  if (::ioctl(fd, kCifsQueryInfo, &query) != 0 || query.InputBufferLength < 48) return false;
  times.Modified = FromFileTime(Little64(query.Answer + 16));
  times.Changed = FromFileTime(Little64(query.Answer + 24));
  size = Little64(query.Answer + 40);
  return true;
#else
  (void)fd;
  (void)times;
  (void)size;
  return false;
#endif
}

// The client's size, which may be too large, checked by a direct read of
// the last byte and, where that lies past the server's end, a search by
// halves for the end.
int PosixPlatform::SizeFromReads(int fd, std::uint64_t& size) {
  auto holds = [fd](std::uint64_t at, bool& has) {
    unsigned char byte = 0;
    for (;;) {
      ssize_t n = ::pread(fd, &byte, 1, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return MapErrno(errno);
      has = n == 1;
      return IoError::None;
    }
  };
  bool has = false;
  if (size == 0) return IoError::None;
  if (int error = holds(size - 1, has)) return error;
  if (has) return IoError::None;
  // The end lies in [low, high]: a byte at low - 1, none at high.
  std::uint64_t low = 0, high = size - 1;
  while (low < high) {
    std::uint64_t middle = low + (high - low + 1) / 2;
    if (int error = holds(middle - 1, has)) return error;
    if (has) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  size = low;
  return IoError::None;
}

// The time of the write, set as such, which the server stores at once.
void PosixPlatform::SmbStamp(int fd) {
  ::futimens(fd, nullptr);
}

void PosixPlatform::BeforeRead(const OpenFile& open) {
#if defined(POSIX_FADV_DONTNEED)
  if (open.FromStore && !Direct(open.Fd)) ::posix_fadvise(open.Fd, 0, 0, POSIX_FADV_DONTNEED);
#else
  (void)open;
#endif
}

bool PosixPlatform::LeftDirectIo(const OpenFile& open, int error) {
#if defined(O_DIRECT)
  if (error != EINVAL || !open.FromStore || !Direct(open.Fd)) return false;
  int flags = ::fcntl(open.Fd, F_GETFL);
  return flags >= 0 && ::fcntl(open.Fd, F_SETFL, flags & ~O_DIRECT) == 0;
#else
  (void)open;
  (void)error;
  return false;
#endif
}

int SyncFailure(int error) {
  // A file system that cannot sync says ENOSYS, and stores writes as they
  // come (a FUSE server's ENOSYS is success already). EINVAL is a refusal:
  // a GlusterFS brick that refused the write gave it at the sync.
  if (error == ENOSYS) return IoError::None;
  return MapErrno(error);
}

int PosixPlatform::Sync(FileId file) {
  OpenFile* open = files_.Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  int fd = open->Fd;
  // On a share the size and times are asked of the server itself, so a
  // sync that carries no write of this run would only cost a round trip,
  // made while the run holds its write lock.
  if (open->Smb && !open->Unsynced) return IoError::None;
#if defined(__APPLE__)
  int result = ::fsync(fd);
#else
  int result = ::fdatasync(fd);
#endif
  if (result != 0) return SyncFailure(errno);
  open->Unsynced = false;
  return IoError::None;
}

}  // namespace korvelin::posix
