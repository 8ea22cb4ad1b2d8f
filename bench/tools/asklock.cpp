// The least a login can do on a shared file of a network file system, as a
// floor for logins there: it takes one exclusive byte the way korvelin does
// on such a file system, by asking without waiting (an open file
// description's lock) and pausing 1 ms, then twice as long each time up to
// 1,024 ms, each pause spread over its second half; then one read and one
// write of the user's 18-byte record, found by its number (the storm's
// names are U and seven digits), and a sync before the lock goes with the
// close. Ends 1, as a login that counted a view; 33 when it had no lock
// after 60 s, as korvelin's longest wait.
//   asklock UNNNNNNN   (in the directory of Korvelin.usr)

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace {

void Pause(long micros) {
  timespec pause{};
  pause.tv_sec = micros / 1000000;
  pause.tv_nsec = (micros % 1000000) * 1000;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

double Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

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
  // Runs that began together draw different pauses.
  std::minstd_rand spread(static_cast<unsigned>(::getpid()));
  long pause = 1000;
  double start = Now();
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 6;
    if (Now() - start > 60) return 33;
    Pause(pause / 2 + static_cast<long>(spread() % static_cast<unsigned long>(pause / 2 + 1)));
    if (pause < 1024000) pause *= 2;
  }
  unsigned char record[18];
  off_t at = static_cast<off_t>(index) * 18;
  if (::pread(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) return 4;
  record[16] = static_cast<unsigned char>(record[16] + 1);
  if (::pwrite(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) return 5;
  if (::fdatasync(fd) != 0) return 7;
  ::close(fd);
  return 1;
}
