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

}  // namespace

std::string PosixPlatform::CacheFile(std::string_view name, bool make) {
  std::string base = Environment("XDG_CACHE_HOME");
  if (base.empty() || base[0] != '/') {
    std::string home = Environment("HOME");
    if (home.empty() || home[0] != '/') return {};
    base = home + "/.cache";
  }
  std::string directory = base + "/korvelin";
  // Either may exist already; whether they are fit to use is checked next.
  if (make) ::mkdir(base.c_str(), 0700);
  if (make) ::mkdir(directory.c_str(), 0700);
  struct stat info;
  // The base may be a link (a cache kept on another disk); ours may not.
  if (::stat(base.c_str(), &info) != 0 || !OwnedAndPrivate(info)) return {};
  if (::lstat(directory.c_str(), &info) != 0 || !OwnedAndPrivate(info)) return {};
  return directory + "/" + std::string(name);
}

}  // namespace korvelin::posix
