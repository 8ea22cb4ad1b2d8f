// Names as the system's users write them: a name that exists as written is
// used as it is; otherwise each component is looked up ignoring case.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/posix/posixhost.h"
#include "util/encoding.h"

namespace korvelin::posix {
namespace {

// Names compare ignoring case as the system's users see their letters; a
// name that is not UTF-8 is taken as code page 437.
std::u32string Folded(std::string_view name) {
  std::u32string chars = UnicodeOfText(name);
  for (char32_t& c : chars) c = FoldCase(c);
  return chars;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Whether an entry's name can equal the wanted one ignoring case, told
// cheaply for the many names that cannot: a name of ASCII alone has as many
// characters as bytes, and any other has no more characters than bytes.
bool MayMatch(std::string_view candidate, const std::u32string& wanted) {
  if (candidate.size() < wanted.size()) return false;
  bool ascii = true;
  for (char c : candidate) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return true;
  if (candidate.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(candidate[i])) != wanted[i]) return false;
  }
  return true;
}

// When a directory's entries last changed.
std::int64_t ModifiedOf(const struct stat& info) {
#if defined(__APPLE__)
  return static_cast<std::int64_t>(info.st_mtimespec.tv_sec) * 1'000'000'000 +
         info.st_mtimespec.tv_nsec;
#else
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
}

// FNV-1a over the folded characters.
std::uint64_t KeyOf(const std::u32string& folded) {
  std::uint64_t key = 0xcbf29ce484222325ull;
  for (char32_t c : folded) {
    for (int shift = 0; shift < 32; shift += 8) {
      key = (key ^ ((c >> shift) & 0xFF)) * 0x100000001b3ull;
    }
  }
  return key;
}

// A directory whose entries changed this recently may change again within
// the same tick of a file system that keeps coarse times (two seconds on
// FAT), its time then unchanged: what it held is not kept for later runs.
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::int64_t Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The entry of a directory whose name equals the given one ignoring case;
// among several, the first in byte order.
std::optional<std::string> MatchInDirectory(const std::string& directory, std::string_view name,
                                            DirectoryListings& listings) {
  const char* path = directory.empty() ? "." : directory.c_str();
  std::u32string wanted = Folded(name);
  struct stat info;
  bool known = ::stat(path, &info) == 0;
  NoMatch none{};
  if (known) {
    for (const DirectoryListing& done : listings.Done) {
      if (done.Device == info.st_dev && done.Inode == info.st_ino &&
          done.Modified == ModifiedOf(info) && done.Wanted == wanted) {
        return done.Match;
      }
    }
    none = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            ModifiedOf(info), KeyOf(wanted)};
    ReadNoMatchMemo(listings);
    if (std::find(listings.Memo.begin(), listings.Memo.end(), none) != listings.Memo.end()) {
      return std::nullopt;
    }
  }
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (!MayMatch(candidate, wanted) || (best && candidate >= *best)) continue;
    if (Folded(candidate) == wanted) best = std::string(candidate);
  }
  ::closedir(dir);
  if (known) {
    listings.Done.push_back({info.st_dev, info.st_ino, ModifiedOf(info), wanted, best});
    if (!best && Now() - none.Modified > kSettledNs) {
      listings.Memo.push_back(none);
      listings.MemoChanged = true;
    }
  }
  return best;
}

// Joins a directory prefix (empty, "/" or ending without a slash) and a name.
std::string JoinPath(const std::string& prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  if (prefix.back() == '/') return prefix + std::string(name);
  return prefix + "/" + std::string(name);
}

}  // namespace

std::optional<std::string> ResolveComponents(std::string_view name, bool lastMayBeMissing,
                                             DirectoryListings& listings) {
  std::string resolved = (!name.empty() && name.front() == '/') ? "/" : "";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    bool last = end == name.size();
    start = end + 1;
    if (part.empty()) {
      if (last) break;
      continue;
    }
    std::string exact = JoinPath(resolved, part);
    // A name in code page 437 (from an old configuration file) is the
    // system's UTF-8 name with the same characters.
    std::string asUtf8 = EncodeUtf8(UnicodeOfText(part));
    if (part == "." || part == ".." || EntryExists(exact)) {
      resolved = exact;
    } else if (asUtf8 != part && EntryExists(JoinPath(resolved, asUtf8))) {
      resolved = JoinPath(resolved, asUtf8);
    } else if (auto match = MatchInDirectory(resolved, part, listings)) {
      resolved = JoinPath(resolved, *match);
    } else if (last && lastMayBeMissing) {
      resolved = exact;
    } else {
      return std::nullopt;
    }
  }
  return resolved;
}

namespace {

constexpr char kMemoMagic[8] = {'K', 'O', 'R', 'V', 'N', 'A', 'M', '1'};
// The newest so many are kept: far more than the directories of a PATH.
constexpr std::size_t kMemoEntries = 256;

}  // namespace

// A memo that is not the magic and whole entries is no memo.
void ReadNoMatchMemo(DirectoryListings& listings) {
  if (listings.MemoRead) return;
  listings.MemoRead = true;
  if (listings.FindMemo) listings.MemoFile = listings.FindMemo();
  if (listings.MemoFile.empty()) return;
  int fd = ::open(listings.MemoFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  char bytes[sizeof kMemoMagic + kMemoEntries * sizeof(NoMatch)];
  ssize_t got = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (got < static_cast<ssize_t>(sizeof kMemoMagic) ||
      std::memcmp(bytes, kMemoMagic, sizeof kMemoMagic) != 0 ||
      (got - sizeof kMemoMagic) % sizeof(NoMatch) != 0) {
    return;
  }
  std::size_t count = (static_cast<std::size_t>(got) - sizeof kMemoMagic) / sizeof(NoMatch);
  listings.Memo.resize(count);
  std::memcpy(listings.Memo.data(), bytes + sizeof kMemoMagic, count * sizeof(NoMatch));
}

// Written whole to a file of its own, then renamed over the memo: a run
// reading it meanwhile sees the old one or the new one.
void WriteNoMatchMemo(DirectoryListings& listings) {
  if (!listings.MemoChanged || listings.MemoFile.empty()) return;
  listings.MemoChanged = false;
  std::vector<NoMatch>& memo = listings.Memo;
  if (memo.size() > kMemoEntries) memo.erase(memo.begin(), memo.end() - kMemoEntries);
  std::string fresh = listings.MemoFile + "." + std::to_string(::getpid());
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string bytes(kMemoMagic, sizeof kMemoMagic);
  bytes.append(reinterpret_cast<const char*>(memo.data()), memo.size() * sizeof(NoMatch));
  bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole || ::rename(fresh.c_str(), listings.MemoFile.c_str()) != 0) ::unlink(fresh.c_str());
}

std::optional<std::string> Resolve(std::string_view name, DirectoryListings& listings) {
  std::string exact(name);
  if (exact.empty()) return std::nullopt;
  if (EntryExists(exact)) return exact;
  return ResolveComponents(name, false, listings);
}

}  // namespace korvelin::posix
