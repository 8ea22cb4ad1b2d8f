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

// The entry of a directory whose name equals the given one ignoring case;
// among several, the first in byte order.
std::optional<std::string> MatchInDirectory(const std::string& directory, std::string_view name) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::u32string wanted = Folded(name);
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if ((!best || candidate < *best) && Folded(candidate) == wanted) best = std::string(candidate);
  }
  ::closedir(dir);
  return best;
}

// Joins a directory prefix (empty, "/" or ending without a slash) and a name.
std::string JoinPath(const std::string& prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  if (prefix.back() == '/') return prefix + std::string(name);
  return prefix + "/" + std::string(name);
}

}  // namespace

std::optional<std::string> ResolveComponents(std::string_view name, bool lastMayBeMissing) {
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
    } else if (auto match = MatchInDirectory(resolved, part)) {
      resolved = JoinPath(resolved, *match);
    } else if (last && lastMayBeMissing) {
      resolved = exact;
    } else {
      return std::nullopt;
    }
  }
  return resolved;
}

std::optional<std::string> Resolve(std::string_view name) {
  std::string exact(name);
  if (exact.empty()) return std::nullopt;
  if (EntryExists(exact)) return exact;
  return ResolveComponents(name, false);
}

}  // namespace korvelin::posix
