// Preloaded into the program (LD_PRELOAD) to make the host's calls on
// Korvelin.usr fail as a file server may make them fail, whatever the file
// system under the test: KORVELIN_SHIM=lock:ENOLCK refuses every lock,
// KORVELIN_SHIM=read:EIO fails every read.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool IsUserFile(int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  std::string_view name(path, static_cast<std::size_t>(n));
  return name.size() >= 13 && name.substr(name.size() - 13) == "/Korvelin.usr";
}

// The errno the shim gives for calls of this kind, or 0.
int Injected(std::string_view kind) {
  const char* shim = std::getenv("KORVELIN_SHIM");
  if (shim == nullptr) return 0;
  std::string_view asked(shim);
  if (asked.substr(0, kind.size()) != kind || asked.size() <= kind.size() ||
      asked[kind.size()] != ':') {
    return 0;
  }
  std::string_view error = asked.substr(kind.size() + 1);
  if (error == "ENOLCK") return ENOLCK;
  if (error == "EIO") return EIO;
  if (error == "ESTALE") return ESTALE;
  return 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool LockRequest(int command, void* argument) {
  bool set = command == F_SETLK || command == F_SETLKW;
#ifdef F_OFD_SETLK
  set = set || command == F_OFD_SETLK || command == F_OFD_SETLKW;
#endif
  return set && static_cast<struct flock*>(argument)->l_type != F_UNLCK;
}

int Fcntl(const char* name, int fd, int command, void* argument) {
  if (int error = Injected("lock");
      error != 0 && LockRequest(command, argument) && IsUserFile(fd)) {
    errno = error;
    return -1;
  }
  return Next<int (*)(int, int, void*)>(name)(fd, command, argument);
}

}  // namespace

extern "C" {

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl64", fd, command, argument);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (int error = Injected("read"); error != 0 && IsUserFile(fd)) {
    errno = error;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  if (int error = Injected("read"); error != 0 && IsUserFile(fd)) {
    errno = error;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
  if (int error = Injected("read"); error != 0 && IsUserFile(fd)) {
    errno = error;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buffer, size, at);
}

}  // extern "C"
