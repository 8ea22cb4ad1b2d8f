#include <cerrno>

#include "platform/hosterror.h"
#include "platform/posix/posixhost.h"

namespace korvelin::posix {
namespace {

constexpr HostErrorRow kErrnoTable[] = {
    {ENOENT, IoError::FileNotFound},       {ENOTDIR, IoError::PathNotFound},
    {ENAMETOOLONG, IoError::PathNotFound}, {ELOOP, IoError::PathNotFound},
    {EMFILE, IoError::TooManyOpenFiles},   {ENFILE, IoError::TooManyOpenFiles},
    {EACCES, IoError::AccessDenied},       {EPERM, IoError::AccessDenied},
    {EISDIR, IoError::AccessDenied},       {EEXIST, IoError::AccessDenied},
    {ETXTBSY, IoError::AccessDenied},      {EBADF, IoError::InvalidHandle},
    {EROFS, IoError::WriteProtected},      {ENOSPC, IoError::ShortWrite},
    {EFBIG, IoError::ShortWrite},
#ifdef EDQUOT
    {EDQUOT, IoError::ShortWrite},
#endif
};

}  // namespace

int MapErrno(int error) {
  return MapHostError(kErrnoTable, error);
}

}  // namespace korvelin::posix
