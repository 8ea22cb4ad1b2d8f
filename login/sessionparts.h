// The parts of pam-session that read what users control, apart so that
// tests can reach them: su's command line and the process tree in /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

bool StartsWith(std::string_view text, std::string_view start);

// A file of /proc, up to cap + 1 bytes (more means: too long to be what we look for).
std::string ReadProcFile(const std::string& path, std::size_t cap);

// Whether su's command line (its /proc cmdline: words ended by NULs) runs a
// command, or passes words to the shell, instead of starting a login shell.
bool SuRunsCommand(std::string_view line);

// The children of a process: the kernel's list (false where it keeps none),
// every process's parent from /proc, and the first of the two that works.
bool ChildrenFromList(pid_t parent, std::vector<pid_t>& children);
std::vector<pid_t> ChildrenByScan(pid_t parent);
std::vector<pid_t> ChildrenOf(pid_t parent);

// A process's first word (argv[0], which sshd sets to its title), up to 512 bytes.
std::string FirstWord(pid_t pid);
