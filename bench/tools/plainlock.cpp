// The least a login can do on a shared file, as a floor for storms: one
// exclusive lock of one byte, waited for in the kernel, then one read and
// one write of the user's 18-byte record, found by its number (the storm's
// names are U and seven digits). Ends 1, as a login that counted a view.
//   plainlock UNNNNNNN   (in the directory of Korvelin.usr)

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != 'U') return 2;
  long index = std::atol(argv[1] + 1) - 1;
  int fd = ::open("Korvelin.usr", O_RDWR);
  if (fd < 0) return 3;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000000;
  lock.l_len = 1;
  if (::fcntl(fd, F_SETLKW, &lock) != 0) return 33;
  unsigned char record[18];
  off_t at = static_cast<off_t>(index) * 18;
  if (::pread(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) return 4;
  record[16] = static_cast<unsigned char>(record[16] + 1);
  if (::pwrite(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) return 5;
  ::close(fd);
  return 1;
}
