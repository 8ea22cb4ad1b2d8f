// Names as the system's users write them: a name that exists as written is
// used as it is; otherwise each component is looked up ignoring case.

#include <dirent.h>
#include <sys/stat.h>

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

// The entry of a directory whose name equals the given one ignoring case;
// among several, the first in byte order.
std::optional<std::string> MatchInDirectory(const std::string& directory, std::string_view name,
                                            DirectoryListings& listings) {
  const char* path = directory.empty() ? "." : directory.c_str();
  std::u32string wanted = Folded(name);
  struct stat info;
  bool known = ::stat(path, &info) == 0;
  if (known) {
    for (const DirectoryListing& done : listings) {
      if (done.Device == info.st_dev && done.Inode == info.st_ino &&
          done.Modified == ModifiedOf(info) && done.Wanted == wanted) {
        return done.Match;
      }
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
  if (known) listings.push_back({info.st_dev, info.st_ino, ModifiedOf(info), wanted, best});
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

std::optional<std::string> Resolve(std::string_view name, DirectoryListings& listings) {
  std::string exact(name);
  if (exact.empty()) return std::nullopt;
  if (EntryExists(exact)) return exact;
  return ResolveComponents(name, false, listings);
}

}  // namespace korvelin::posix
