// What this process may do, asked without doing it: make a file; and taking
// another account's rights, for a run that must see the files as that
// account does; and who keeps a protected directory.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/posixhost.h"

namespace korvelin::posix {

int PosixPlatform::MayCreate(std::string_view name, bool& exists) {
  exists = false;
  auto resolved = ResolveComponents(name, true, listings_);
  std::string path = resolved ? *resolved : std::string(name);
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) {
    // Create opens what is there read/write: so does the question, and
    // closes it unchanged.
    exists = true;
    FileId file = kNoFile;
    int error = Open(path, OpenMode::ReadWrite, Links::Refuse, file);
    if (error == IoError::None) Close(file);
    return error;
  }
  if (errno != ENOENT) return MapErrno(errno);
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  // With this process's own rights, not those it was started with.
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return MapErrno(errno);
  }
  return IoError::None;
}

// The group's or everyone's write bit; an ACL may grant more, which the
// bits' mask then shows as the group's.
bool PosixPlatform::OthersMayWrite(FileId file) {
  struct stat info;
  int fd = Descriptor(file);
  if (fd < 0 || ::fstat(fd, &info) != 0) return true;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

int PosixPlatform::BecomeUser(std::string_view account) {
  std::string name(account);
  long most = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(most > 0 ? static_cast<std::size_t>(most) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) return error == 0 ? IoError::FileNotFound : MapErrno(error);
  if (::geteuid() != 0) {
    return entry.pw_uid == ::geteuid() ? IoError::None : IoError::AccessDenied;
  }
  // Groups first, while the process may still set them.
  if (::initgroups(name.c_str(), entry.pw_gid) != 0 || ::setgid(entry.pw_gid) != 0 ||
      ::setuid(entry.pw_uid) != 0) {
    return MapErrno(errno);
  }
  // For good: a process that could take root back has not let it go.
  if (entry.pw_uid != 0 && ::setuid(0) == 0) return IoError::AccessDenied;
  return IoError::None;
}

// Passing through the directory (its x bits) gives others nothing: without
// reading or writing it they can neither list, make, remove nor rename.
Protection PosixPlatform::ProtectionOf(std::string_view userFile) {
  Protection found;
  auto resolved = ResolveComponents(userFile, true, listings_);
  std::string path = resolved ? *resolved : std::string(userFile);
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  struct stat dir;
  if (::stat(directory.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid == 0) {
    return found;
  }
  constexpr mode_t kOthersReadWrite = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  found.AccountId = dir.st_uid;
  found.DirectoryClosed = (dir.st_mode & kOthersReadWrite) == 0;
  struct stat file;
  if (::lstat(path.c_str(), &file) == 0) {
    found.FileOwned = file.st_uid == dir.st_uid && S_ISREG(file.st_mode);
    found.FileClosed = (file.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  }
  long most = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(most > 0 ? static_cast<std::size_t>(most) : 16384);
  struct passwd entry {};
  struct passwd* owner = nullptr;
  ::getpwuid_r(dir.st_uid, &entry, buffer.data(), buffer.size(), &owner);
  // An owner this machine cannot name (a number from another machine) goes
  // by its number, which no account's rights can then be taken for.
  found.Account = owner != nullptr ? std::string(owner->pw_name) : std::to_string(dir.st_uid);
  found.IsKeeper = ::geteuid() == dir.st_uid;
  found.IsRoot = ::geteuid() == 0;
  return found;
}

// The keeper's own group alone: initgroups would ask every NSS module for
// the account's groups, and a static program cannot load them all safely
// (libnss_systemd crashes it); a system account needs no other group.
int PosixPlatform::BecomeKeeper(std::string_view account) {
  std::string name(account);
  long most = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(most > 0 ? static_cast<std::size_t>(most) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) return error == 0 ? IoError::FileNotFound : MapErrno(error);
  if (entry.pw_uid == 0) return IoError::AccessDenied;
  if (::geteuid() != 0) {
    return entry.pw_uid == ::geteuid() ? IoError::None : IoError::AccessDenied;
  }
  gid_t group = entry.pw_gid;
  if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
      ::setresuid(entry.pw_uid, entry.pw_uid, entry.pw_uid) != 0) {
    return MapErrno(errno);
  }
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  bool stuck = ::getresuid(&ruid, &euid, &suid) == 0 && ::getresgid(&rgid, &egid, &sgid) == 0 &&
               ruid == entry.pw_uid && euid == ruid && suid == ruid && rgid == group &&
               egid == group && sgid == group && ::setuid(0) != 0;
  return stuck ? IoError::None : IoError::AccessDenied;
}

void PosixPlatform::KeepFilesPrivate() {
  ::umask(077);
}

}  // namespace korvelin::posix
