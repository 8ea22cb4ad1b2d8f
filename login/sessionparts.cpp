#include "sessionparts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string ReadProcFile(const std::string& path, std::size_t cap) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return text;
  char buffer[4096];
  while (text.size() <= cap) {
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, cap + 1 - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Whether su's command line runs a command, or passes words to the shell,
// instead of starting a login shell; read as su's getopt_long reads it
// (options anywhere before "--", clusters of letters, unambiguous prefixes of
// long options), in one pass.
bool SuRunsCommand(std::string_view line) {
  auto prefix_of = [](std::string_view name, std::string_view option) {
    return !name.empty() && StartsWith(option, name);
  };
  bool first = true, options_end = false, takes_value = false;
  int words = 0;
  while (!line.empty()) {
    std::size_t end = line.find('\0');
    std::string_view arg = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    if (first) {
      first = false;  // su's own name
    } else if (takes_value) {
      takes_value = false;
    } else if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (options_end || arg != "-") ++words;  // "-" alone is -l
    } else if (arg == "--") {
      options_end = true;
    } else if (StartsWith(arg, "--")) {
      std::size_t equals = arg.find('=');
      std::string_view name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
      if (prefix_of(name, "command") || prefix_of(name, "session-command")) return true;
      bool has_value = equals != arg.npos;
      for (std::string_view option : {"group", "supp-group", "shell", "whitelist-environment"}) {
        if (prefix_of(name, option) && !has_value) takes_value = true;
      }
    } else {
      for (std::size_t i = 1; i < arg.size(); ++i) {
        char letter = arg[i];
        if (letter == 'c') return true;
        if (std::strchr("gGsw", letter)) {
          takes_value = i + 1 == arg.size();
          break;
        }
      }
    }
  }
  return words > 1;
}

bool ChildrenFromList(pid_t parent, std::vector<pid_t>& children) {
  std::string self = std::to_string(parent);
  std::string list_path = "/proc/" + self + "/task/" + self + "/children";
  if (access(list_path.c_str(), R_OK) != 0) return false;
  std::string list = ReadProcFile(list_path, 4096);
  for (const char* p = list.c_str(); *p;) {
    char* end;
    long pid = std::strtol(p, &end, 10);
    if (end == p) break;
    children.push_back(static_cast<pid_t>(pid));
    p = end;
  }
  return true;
}

std::vector<pid_t> ChildrenByScan(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string stat = ReadProcFile(std::string("/proc/") + entry->d_name + "/stat", 1024);
    std::size_t paren = stat.rfind(") ");
    if (paren == std::string::npos) continue;
    // After the name: the state, then the parent.
    if (std::atol(stat.c_str() + paren + 4) == parent) children.push_back(std::atoi(entry->d_name));
  }
  closedir(proc);
  return children;
}

std::string FirstWord(pid_t pid) {
  std::string line = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline", 512);
  return line.substr(0, line.find('\0'));
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  return ChildrenFromList(parent, children) ? children : ChildrenByScan(parent);
}
