// The user's own cache directory, as the XDG base directories have it:
// $XDG_CACHE_HOME, else $HOME/.cache, each only when absolute, with a
// directory "korvelin" in it.

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

// Only the user may change what is in it: a directory that others may write
// to (a HOME of /tmp) would let them swap in what a run then writes to. The
// user's own group may, as where each user has a group of their own (with
// a umask of 002) every directory they make is writable by it.
bool OwnedAndPrivate(const struct stat& info) {
  bool groupMayWrite = (info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid();
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & S_IWOTH) == 0 &&
         !groupMayWrite;
}

// A directory fit to keep the cache in, following a link only to one that
// is fit itself; with make, made (readable by its owner only) when missing,
// but only in a directory that is fit: a run as root with another user's
// HOME (a PAM hook, sudo keeping HOME) then makes nothing there.
bool FitDirectory(const std::string& path, const std::string& parent, bool make, bool links) {
  struct stat info;
  int found = links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (found != 0 && make && !parent.empty() && ::stat(parent.c_str(), &info) == 0 &&
      OwnedAndPrivate(info)) {
    ::mkdir(path.c_str(), 0700);
    found = links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  }
  return found == 0 && OwnedAndPrivate(info);
}

}  // namespace

// Every directory from HOME (or XDG_CACHE_HOME) down must be the effective
// user's own and closed to others; the base may be a link to such a
// directory (a cache kept on another disk), ours may not.
std::string PosixPlatform::CacheFile(std::string_view name, bool make) {
  std::string base = Environment("XDG_CACHE_HOME");
  std::string above;  // where the base may be made
  if (base.empty() || base[0] != '/') {
    std::string home = Environment("HOME");
    if (home.empty() || home[0] != '/') return {};
    if (!FitDirectory(home, {}, false, true)) return {};
    above = home;
    base = home + "/.cache";
  }
  std::string directory = base + "/korvelin";
  if (!FitDirectory(base, above, make, true)) return {};
  if (!FitDirectory(directory, base, make, false)) return {};
  return directory + "/" + std::string(name);
}

}  // namespace korvelin::posix
