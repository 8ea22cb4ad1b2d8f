// Writes the same deterministic set of users in each format the benchmark
// compares: a user file of 18-byte records, CSV for sqlite3, text for gawk.
//   makeusers COUNT usr|csv|txt FILE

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: makeusers COUNT usr|csv|txt FILE\n");
    return 2;
  }
  long count = std::atol(argv[1]);
  std::string format = argv[2];
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  for (long i = 1; i <= count; ++i) {
    std::string name = NameOf(i);
    unsigned views = static_cast<unsigned>(i % 2);  // below the limit of 2
    if (format == "usr") {
      unsigned char record[18] = {};
      record[0] = static_cast<unsigned char>(name.size());
      std::memcpy(record + 1, name.data(), name.size());
      record[16] = static_cast<unsigned char>(views);
      std::fwrite(record, 1, sizeof record, out);
    } else if (format == "csv") {
      std::fprintf(out, "%s,%u\n", name.c_str(), views);
    } else {
      std::fprintf(out, "%s %u\n", name.c_str(), views);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
