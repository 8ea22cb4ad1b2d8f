// What this process may do, asked without doing it: make a file; and taking
// another account's rights, for a run that must see the files as that
// account does; and who keeps a protected directory.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

// Accounts as this machine's files keep them. The program is linked
// statically, and such a program cannot load the other NSS modules safely:
// libnss_systemd crashed it in every lookup that the files did not answer.
struct LocalAccount {
  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// Far beyond any real /etc/passwd or /etc/group; a larger one is read so far.
constexpr std::size_t kMostAccountFileBytes = std::size_t{64} << 20;

std::string AccountFile(const char* path) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[65536];
  while (text.size() < kMostAccountFileBytes) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The colon-separated fields of each line, until `take` says it has found.
template <class Take>
void EachEntry(const std::string& text, Take take) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // NIS's "+" and "-" lines name no account of their own.
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      std::size_t colon = line.find(':', at);
      fields.push_back(line.substr(at, colon - at));
      if (colon == std::string_view::npos) break;
      at = colon + 1;
    }
    if (take(fields)) return;
  }
}

template <class Number>
bool ToNumber(std::string_view digits, Number& value) {
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// By name, or by number where `name` is empty.
std::optional<LocalAccount> FindAccount(std::string_view name, uid_t number) {
  std::optional<LocalAccount> found;
  EachEntry(AccountFile("/etc/passwd"), [&](const std::vector<std::string_view>& fields) {
    LocalAccount account;
    if (fields.size() < 4 || !ToNumber(fields[2], account.Uid) ||
        !ToNumber(fields[3], account.Gid)) {
      return false;
    }
    if (name.empty() ? account.Uid != number : fields[0] != name) return false;
    account.Name = std::string(fields[0]);
    found = account;
    return true;
  });
  return found;
}

// The account's own group and every group that lists it, as many as a
// process may have.
std::vector<gid_t> GroupsOf(std::string_view name, gid_t primary) {
  std::vector<gid_t> groups{primary};
  long most = ::sysconf(_SC_NGROUPS_MAX);
  std::size_t limit = most > 0 ? static_cast<std::size_t>(most) : 65536;
  EachEntry(AccountFile("/etc/group"), [&](const std::vector<std::string_view>& fields) {
    gid_t group = 0;
    if (fields.size() < 4 || !ToNumber(fields[2], group) || group == primary) return false;
    std::string_view members = fields[3];
    for (std::size_t at = 0; at <= members.size();) {
      std::size_t comma = members.find(',', at);
      if (members.substr(at, comma - at) == name) {
        groups.push_back(group);
        break;
      }
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    return groups.size() >= limit;
  });
  return groups;
}

}  // namespace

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
  std::optional<LocalAccount> entry = FindAccount(account, 0);
  if (!entry || account.empty()) return IoError::FileNotFound;
  if (::geteuid() != 0) {
    return entry->Uid == ::geteuid() ? IoError::None : IoError::AccessDenied;
  }
  // Groups first, while the process may still set them.
  std::vector<gid_t> groups = GroupsOf(entry->Name, entry->Gid);
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(entry->Gid) != 0 ||
      ::setuid(entry->Uid) != 0) {
    return MapErrno(errno);
  }
  // For good: a process that could take root back has not let it go.
  if (entry->Uid != 0 && ::setuid(0) == 0) return IoError::AccessDenied;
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
  // Named only where the directory is closed, the one case that asks for
  // the name: an open shared directory costs a login no read of
  // /etc/passwd. An owner this machine cannot name (a number from another
  // machine) goes by its number, which no account's rights can be taken for.
  std::optional<LocalAccount> owner;
  if (found.DirectoryClosed) owner = FindAccount("", dir.st_uid);
  found.Account = owner ? owner->Name : std::to_string(dir.st_uid);
  found.IsKeeper = ::geteuid() == dir.st_uid;
  found.IsRoot = ::geteuid() == 0;
  return found;
}

// The keeper's own group alone: a system account needs no other group.
int PosixPlatform::BecomeKeeper(std::string_view account) {
  std::optional<LocalAccount> entry = FindAccount(account, 0);
  if (!entry || account.empty()) return IoError::FileNotFound;
  if (entry->Uid == 0) return IoError::AccessDenied;
  if (::geteuid() != 0) {
    return entry->Uid == ::geteuid() ? IoError::None : IoError::AccessDenied;
  }
  gid_t group = entry->Gid;
  if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
      ::setresuid(entry->Uid, entry->Uid, entry->Uid) != 0) {
    return MapErrno(errno);
  }
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  bool stuck = ::getresuid(&ruid, &euid, &suid) == 0 && ::getresgid(&rgid, &egid, &sgid) == 0 &&
               ruid == entry->Uid && euid == ruid && suid == ruid && rgid == group &&
               egid == group && sgid == group && ::setuid(0) != 0;
  return stuck ? IoError::None : IoError::AccessDenied;
}

void PosixPlatform::KeepFilesPrivate() {
  ::umask(077);
}

}  // namespace korvelin::posix
