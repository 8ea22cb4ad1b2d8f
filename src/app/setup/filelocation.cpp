/*
 * Turns a bare file name into the path of an existing file. FindFile makes candidates from the
 * program's directory and the PATH entries, and TryCandidate joins and tests each one. The first
 * that exists replaces the caller's name.
 */
#include "app/setup/filelocation.h"

#include <string>

namespace korvelin {
namespace {

constexpr std::size_t kPathValueCapacity = 255;

bool TryCandidate(Platform& host, std::string_view directory, std::string_view name,
                  PathText& found) {
  const PathConventions& paths = host.Paths();
  if (directory.size() > kPathValueCapacity) return false;
  // Joined in a std::string, so that the full length can be checked before the path goes into the
  // fixed-size field.
  std::string candidate(AddPathSeparator(directory, paths).View());
  candidate += name;
  if (candidate.size() > PathText::kCapacity || !FileExists(host, candidate)) return false;
  found = candidate;
  return true;
}

// PATH as the search sees it: at most 255 characters, and never an entry
// that the cut left half-written.
std::string SearchPath(Platform& host) {
  std::string value = host.Environment("PATH");
  if (value.size() <= kPathValueCapacity) return value;
  char separator = host.Paths().ListSeparator;
  // The value is longer than the limit here, so this index exists. A separator just past the cut
  // means that the last entry kept is whole.
  bool cutInsideEntry = value[kPathValueCapacity] != separator;
  value.resize(kPathValueCapacity);
  if (cutInsideEntry) {
    std::size_t last = value.rfind(separator);
    value.resize(last == std::string::npos ? 0 : last);
  }
  return value;
}

}  // namespace

bool FileExists(Platform& host, std::string_view name) {
  return !name.empty() && host.FileExists(name);
}

LineText DirOf(std::string_view path, const PathConventions& paths) {
  std::size_t i = path.size();  // 1-based position of the last delimiter
  while (i > 0 && !paths.Delimiters.Contains(path[i - 1])) --i;
  if (i == 0) return {};
  if (i == 1) return LineText(path.substr(0, 1));
  char at = path[i - 1];
  if (at == paths.Separator) {
    bool driveRoot = paths.DriveMark != '\0' && path[i - 2] == paths.DriveMark;
    return LineText(path.substr(0, driveRoot ? i : i - 1));
  }
  return LineText(path.substr(0, i));
}

LineText AddPathSeparator(std::string_view directory, const PathConventions& paths) {
  LineText result(directory);
  if (!result.Empty() && !paths.Delimiters.Contains(result.Back())) result += paths.Separator;
  return result;
}

bool FindFile(Platform& host, PathText& name) {
  // A copy, because name is also where TryCandidate puts the path it finds.
  const PathText wanted = name;
  if (wanted.Empty()) return false;
  if (FileExists(host, wanted)) return true;

  std::string program = host.ProgramPath();
  if (!program.empty() && program.size() <= kPathValueCapacity &&
      TryCandidate(host, DirOf(program, host.Paths()), wanted, name)) {
    return true;
  }

  std::string path = SearchPath(host);
  char separator = host.Paths().ListSeparator;
  std::size_t s = 0;
  while (s < path.size()) {
    std::size_t e = path.find(separator, s);
    if (e == std::string::npos) e = path.size();
    // Empty entries, as between two separators in a row, are skipped.
    if (e > s && TryCandidate(host, std::string_view(path).substr(s, e - s), wanted, name)) {
      return true;
    }
    s = e + 1;
  }
  name = wanted;
  return false;
}

}  // namespace korvelin
