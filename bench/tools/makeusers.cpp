// Writes the same deterministic set of users in each format the benchmark
// compares: a user file of 18-byte records, CSV for sqlite3, text for gawk.
//   makeusers COUNT usr|csv|txt FILE
// User i (from 1) is U followed by i in seven digits, with i % 2 views
// (below the limit of 2), except U<COUNT-1>, who has seen the news twice.
// The user file grows as real ones do, by one 18-byte append per new user,
// which leaves it in the page cache in pages of its own size rather than in
// the large pages that one big write would get.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string NameOf(long i) {
  char name[24];
  std::snprintf(name, sizeof name, "U%07ld", i);
  return name;
}

bool AppendRecords(const char* path, long count) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) return false;
  for (long i = 1; i <= count; ++i) {
    std::string name = NameOf(i);
    unsigned views = i == count - 1 ? 2 : static_cast<unsigned>(i % 2);
    unsigned char record[18] = {};
    record[0] = static_cast<unsigned char>(name.size());
    std::memcpy(record + 1, name.data(), name.size());
    record[16] = static_cast<unsigned char>(views);
    if (::write(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record)) return false;
  }
  return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: makeusers COUNT usr|csv|txt FILE\n");
    return 2;
  }
  long count = std::atol(argv[1]);
  std::string format = argv[2];
  if (format == "usr") return AppendRecords(argv[3], count) ? 0 : 1;
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  for (long i = 1; i <= count; ++i) {
    unsigned views = i == count - 1 ? 2 : static_cast<unsigned>(i % 2);
    std::fprintf(out, format == "csv" ? "%s,%u\n" : "%s %u\n", NameOf(i).c_str(), views);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
