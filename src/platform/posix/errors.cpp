#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/hosterror.h"
#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

// The numbers DOS and Windows give the same causes, so that a status means
// one cause only: 33 is always another run holding the lock. EBUSY is the
// Linux CIFS client's word for the server's sharing violation.
constexpr HostErrorRow kErrnoTable[] = {
    {ENOENT, IoError::FileNotFound},       {ENOTDIR, IoError::PathNotFound},
    {ENAMETOOLONG, IoError::PathNotFound}, {ELOOP, IoError::PathNotFound},
    {EMFILE, IoError::TooManyOpenFiles},   {ENFILE, IoError::TooManyOpenFiles},
    {EACCES, IoError::AccessDenied},       {EPERM, IoError::AccessDenied},
    {EISDIR, IoError::AccessDenied},       {EEXIST, IoError::AccessDenied},
    {ETXTBSY, IoError::AccessDenied},      {EBADF, IoError::InvalidHandle},
    {ENOMEM, IoError::NotEnoughMemory},    {ENOLCK, IoError::NoLocks},
    {ENOTSUP, IoError::NotSupported},      {EOPNOTSUPP, IoError::NotSupported},
    {ENOSYS, IoError::NotSupported},       {ETIMEDOUT, IoError::NetworkError},
    {ECONNRESET, IoError::NetworkError},   {ECONNABORTED, IoError::NetworkError},
    {ECONNREFUSED, IoError::NetworkError}, {ENOTCONN, IoError::NetworkError},
    {EHOSTDOWN, IoError::NetworkError},    {EHOSTUNREACH, IoError::NetworkError},
    {ENETDOWN, IoError::NetworkError},     {ENETUNREACH, IoError::NetworkError},
#ifdef EREMOTEIO
    {EREMOTEIO, IoError::NetworkError},
#endif
    {ESTALE, IoError::FileGone},           {EINVAL, IoError::InvalidParameter},
    {EROFS, IoError::WriteProtected},      {ENXIO, IoError::UnknownUnit},
    {ENODEV, IoError::UnknownUnit},        {ENOSPC, IoError::ShortWrite},
    {EFBIG, IoError::ShortWrite},          {EBUSY, IoError::SharingViolation},
#ifdef EDQUOT
    {EDQUOT, IoError::ShortWrite},
#endif
};

#define KORVELIN_ERRNO(name) \
  { name, #name }
struct ErrnoName {
  int Error;
  const char* Name;
};
// The names errno values go by, for the message line; a number without a
// name here is shown as "errno N".
constexpr ErrnoName kErrnoNames[] = {
    KORVELIN_ERRNO(EPERM),       KORVELIN_ERRNO(ENOENT),       KORVELIN_ERRNO(EINTR),
    KORVELIN_ERRNO(EIO),         KORVELIN_ERRNO(ENXIO),        KORVELIN_ERRNO(EBADF),
    KORVELIN_ERRNO(EAGAIN),      KORVELIN_ERRNO(ENOMEM),       KORVELIN_ERRNO(EACCES),
    KORVELIN_ERRNO(EBUSY),       KORVELIN_ERRNO(EEXIST),       KORVELIN_ERRNO(EXDEV),
    KORVELIN_ERRNO(ENODEV),      KORVELIN_ERRNO(ENOTDIR),      KORVELIN_ERRNO(EISDIR),
    KORVELIN_ERRNO(EINVAL),      KORVELIN_ERRNO(ENFILE),       KORVELIN_ERRNO(EMFILE),
    KORVELIN_ERRNO(ETXTBSY),     KORVELIN_ERRNO(EFBIG),        KORVELIN_ERRNO(ENOSPC),
    KORVELIN_ERRNO(ESPIPE),      KORVELIN_ERRNO(EROFS),        KORVELIN_ERRNO(EMLINK),
    KORVELIN_ERRNO(EPIPE),       KORVELIN_ERRNO(EDEADLK),      KORVELIN_ERRNO(ENAMETOOLONG),
    KORVELIN_ERRNO(ENOLCK),      KORVELIN_ERRNO(ENOSYS),       KORVELIN_ERRNO(ELOOP),
    KORVELIN_ERRNO(EOVERFLOW),   KORVELIN_ERRNO(ENOTSUP),      KORVELIN_ERRNO(ENETDOWN),
    KORVELIN_ERRNO(ENETUNREACH), KORVELIN_ERRNO(ECONNABORTED), KORVELIN_ERRNO(ECONNRESET),
    KORVELIN_ERRNO(ENOTCONN),    KORVELIN_ERRNO(ETIMEDOUT),    KORVELIN_ERRNO(ECONNREFUSED),
    KORVELIN_ERRNO(EHOSTDOWN),   KORVELIN_ERRNO(EHOSTUNREACH), KORVELIN_ERRNO(ESTALE),
#ifdef EDQUOT
    KORVELIN_ERRNO(EDQUOT),
#endif
#ifdef EREMOTEIO
    KORVELIN_ERRNO(EREMOTEIO),
#endif
#if EOPNOTSUPP != ENOTSUP
    KORVELIN_ERRNO(EOPNOTSUPP),
#endif
};
#undef KORVELIN_ERRNO

// The last errno this thread mapped, and what it became.
struct LastMapped {
  int Error = 0;
  int Io = IoError::None;
};
thread_local LastMapped last;

}  // namespace

int MapErrno(int error) {
  int io = MapHostError(kErrnoTable, error);
  last = {error, io};
  return io;
}

HostCause CauseOf(int io) {
  if (io == IoError::None || last.Io != io) return {};
  // Taken once: a later failure that the program itself finds (a short
  // read, say) has no cause of the host's.
  LastMapped taken = std::exchange(last, LastMapped{});
  HostCause cause;
  cause.Code = taken.Error;
  cause.Name = "errno " + std::to_string(taken.Error);
  for (const ErrnoName& known : kErrnoNames) {
    if (known.Error == taken.Error) {
      cause.Name = known.Name;
      break;
    }
  }
  // The program sets no message locale: the texts are the C library's own.
  cause.Text = std::strerror(taken.Error);
  return cause;
}

}  // namespace korvelin::posix
