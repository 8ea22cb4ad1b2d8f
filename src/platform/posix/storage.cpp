// Where a file is stored, and reading and writing it at the server rather
// than through this machine's caches on network file systems.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

Storage PosixPlatform::StorageOf(FileId file) {
  int fd = Descriptor(file);
  if (fd < 0) return {};
#if defined(__linux__)
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return {};
  auto magic = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFu;
  for (const FileSystemName& known : kFileSystems) {
    if (known.Magic == magic) return {known.Network, known.Name};
  }
  return {false, "unknown"};
#else
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return {};
  return {(info.f_flags & MNT_LOCAL) == 0, info.f_fstypename};
#endif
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

// Direct I/O where the file system takes it for this descriptor (NFS and
// FUSE do, with no alignment asked of the caller); where it does not, or a
// read or write refuses it later, this machine's cached pages of the file
// are dropped before every read instead.
int PosixPlatform::ReadFromStore(FileId file) {
  OpenFile* open = files_.Find(file);
  if (open == nullptr) return IoError::FileNotOpen;
  open->FromStore = true;
#if defined(O_DIRECT)
  int flags = ::fcntl(open->Fd, F_GETFL);
  if (flags >= 0) ::fcntl(open->Fd, F_SETFL, flags | O_DIRECT);
#endif
  return IoError::None;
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

int PosixPlatform::Sync(FileId file) {
  int fd = Descriptor(file);
  if (fd < 0) return IoError::FileNotOpen;
#if defined(__APPLE__)
  int result = ::fsync(fd);
#else
  int result = ::fdatasync(fd);
#endif
  // A file system that cannot sync (some FUSE file systems) stores writes
  // as they come.
  if (result != 0 && errno != EINVAL && errno != ENOSYS) return MapErrno(errno);
  return IoError::None;
}

}  // namespace korvelin::posix
