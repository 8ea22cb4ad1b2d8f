// pam-session: the Korvelin news at text logins, for pam_exec(8), and the
// deadline every Linux front end runs the news helper under.
//
//   pam-session [NAME=VALUE...]   as pam_exec's program: root, at open_session
//   pam-session --show USER       the helper's run for the profile snippet and
//                                 the desktop session, with the caller's rights
//
// For a graphical login in a protected directory, whose desktop session runs
// as the user and cannot count, it counts with the keeping account's rights
// and hands the answer (the news, or nothing) to the desktop session in
// /run/user/UID/korvelin-news, written with the user's rights.
//
// As root it does a bounded amount of work whatever users control: one
// deadline from its start (KORVELIN_WAIT seconds, 5), su's command line read
// up to 64 KiB, the helper's output read up to 64 KiB, and every process it
// started killed at the deadline. The helper runs with the user's rights only,
// or, for a protected directory (KORVELIN_ACCOUNT=NAME on the hook's line),
// with the rights of the account that keeps it, which the user cannot signal,
// trace or read.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sessionparts.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kNewsCap = 64 * 1024;
constexpr std::size_t kCommandLineCap = 64 * 1024;
constexpr std::string_view kCutLine = "[The news goes on beyond 64 KiB; the rest is not shown.]\n";
// sshd's session: how long a login shell has to appear, and the longest pause between looks.
constexpr auto kWatchFor = std::chrono::seconds(30);
constexpr auto kLongestPause = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;
Clock::time_point deadline;
volatile sig_atomic_t running_group = 0;

// The backstop for a call that cannot be given a timeout (a hung NSS lookup):
// nothing is shown, and no run of ours is left behind.
extern "C" void OnDeadline(int) {
  if (running_group > 0) kill(-running_group, SIGKILL);
  _exit(0);
}

int MillisecondsLeft() {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Up to cap + 1 bytes of fd, until its end or the deadline; false at the deadline.
bool ReadBounded(int fd, std::size_t cap, std::string& out) {
  char buffer[8192];
  while (out.size() <= cap) {
    pollfd ready{fd, POLLIN, 0};
    int left = MillisecondsLeft();
    if (left == 0) return false;
    int got = poll(&ready, 1, left);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, cap + 1 - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

struct Login {
  std::string user;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
  std::string shell;
  bool drop_rights = false;              // started as root for the user
  std::vector<std::string> environment;  // what the helper's run gets (empty: ours)
  std::string helper;                    // the news helper, beside this program
  // Whose rights the helper runs with: the user's, or the keeping account's.
  std::string run_name;
  uid_t run_uid = 0;
  gid_t run_gid = 0;
  std::string run_home;
  bool protected_mode = false;
  int sshd_lock = -1;  // held by the watcher of an sshd login
};

bool Become(const std::string& name, uid_t uid, gid_t gid) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  return initgroups(name.c_str(), gid) == 0 && setresgid(gid, gid, gid) == 0 &&
         setresuid(uid, uid, uid) == 0 && getresuid(&ruid, &euid, &suid) == 0 &&
         getresgid(&rgid, &egid, &sgid) == 0 && ruid == uid && euid == uid && suid == uid &&
         rgid == gid && egid == gid && sgid == gid && (uid == 0 || setuid(0) != 0);
}

bool BecomeUser(const Login& login) {
  return Become(login.run_name, login.run_uid, login.run_gid);
}

// Nothing of root's reaches a run with other rights but what it is given:
// no descriptor but 0, 1 and 2, and no core file.
void CloseFrom(int first, int kept) {
  if (kept < first && close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  long most = sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = first; fd < most; ++fd) {
    if (fd != kept) close(fd);
  }
}

void LeaveNothingOpen() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  CloseFrom(3, -1);
}

// The news helper as installed: beside this program.
std::string InstalledHelper() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "/usr/lib/korvelin/news";
  std::string here(path, static_cast<std::size_t>(n));
  return here.substr(0, here.rfind('/')) + "/news";
}

// Runs ARGS with the login's rights in a session of its own (so that one kill
// stops all of it), stdout into the pipe *out_fd unless it is null. Returns the
// pid, or -1.
pid_t Start(const Login& login, const std::vector<std::string>& args, int* out_fd) {
  int pipe_fds[2] = {-1, -1};
  if (out_fd && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid != 0) {
    if (out_fd) {
      close(pipe_fds[1]);
      if (pid < 0) {
        close(pipe_fds[0]);
      } else {
        *out_fd = pipe_fds[0];
      }
    }
    return pid;
  }
  setsid();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out_fd ? pipe_fds[1] : null, 1);
  dup2(null, 2);
  if (login.drop_rights) {
    LeaveNothingOpen();
    if (!BecomeUser(login)) _exit(127);
    if (chdir(login.run_home.c_str()) != 0 && chdir("/") != 0) _exit(127);
  }
  std::vector<char*> argv, envp;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const auto& setting : login.environment) envp.push_back(const_cast<char*>(setting.c_str()));
  envp.push_back(nullptr);
  if (!login.environment.empty()) {
    execve(argv[0], argv.data(), envp.data());
  } else {
    execv(argv[0], argv.data());
  }
  _exit(127);
}

// Logs a mistake in the hook's own settings, through the helper with the
// user's rights, as an error; not waited for.
void Note(const Login& login, const std::string& message) {
  Start(login, {login.helper, "--log-error", login.user, message}, nullptr);
}

// Logs that the helper's run was stopped at the deadline, through the helper
// itself with the user's rights (it names the shared directory); not waited for.
void NoteNoAnswer(const Login& login, int wait) {
  Start(login, {login.helper, "--no-answer", login.user, std::to_string(wait)}, nullptr);
}

// The helper's run up to the deadline: true with its news (capped, with a line
// saying so) when it says the news is shown; false otherwise, having stopped
// all of it and logged where the deadline passed.
bool RunHelper(const Login& login, bool peek, int wait, std::string& news) {
  std::vector<std::string> args{login.helper};
  if (peek) args.push_back("--peek");
  args.push_back(login.user);
  int fd = -1;
  pid_t pid = Start(login, args, &fd);
  if (pid < 0) return false;
  running_group = pid;
  bool in_time = ReadBounded(fd, kNewsCap, news);
  close(fd);  // a helper still writing gets SIGPIPE
  bool cut = news.size() > kNewsCap;
  int status = 0;
  bool ended = false;
  while (in_time) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      ended = true;
      break;
    }
    if (got < 0 && errno != EINTR) break;
    if (cut || MillisecondsLeft() == 0) break;
    usleep(1000);
  }
  if (!ended) {
    // A run stuck on a hung file system may not even die of SIGKILL: never
    // waited for past the deadline.
    kill(-pid, SIGKILL);
    running_group = 0;
    if (!cut) {
      NoteNoAnswer(login, wait);
      return false;
    }
  }
  running_group = 0;
  if (!cut && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return false;
  if (cut) {
    std::size_t last_line = news.rfind('\n', kNewsCap - 1);
    news.resize(last_line == std::string::npos ? kNewsCap : last_line + 1);
    news += kCutLine;
  }
  return true;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

enum class Seen { Nothing, LoginShell, NoLogin };

// What sshd's session for this connection runs. Its title is "sshd: USER@pts/N"
// (OpenSSH up to 9.7) or "sshd-session: USER@pts/N" (from 9.8), "...@notty"
// without a terminal (and before one is given); on a terminal it forks a login
// shell ("-zsh") or, for a command, the shell by its plain name.
Seen LookAtSession(pid_t monitor, const std::string& login_shell) {
  for (pid_t session : ChildrenOf(monitor)) {
    std::string title = FirstWord(session);
    if (!StartsWith(title, "sshd: ") && !StartsWith(title, "sshd-session: ")) continue;
    // The title says "@notty" until the client's request for a terminal is
    // done, which a busy machine may take long over: only what the session
    // runs tells a command from a login shell.
    bool terminal =
        title.find("@pts/") != std::string::npos || title.find("@tty") != std::string::npos;
    if (!terminal && title.find("@notty") == std::string::npos) continue;  // no channel yet
    for (pid_t child : ChildrenOf(session)) {
      std::string name = FirstWord(child);
      // Forked, not yet the shell; or in the middle of its exec, when its
      // command line reads empty.
      if (name.empty() || StartsWith(name, "sshd")) continue;
      // The title read before the shell was there may be older than its
      // terminal: sshd names the terminal before it starts the shell.
      std::string now = FirstWord(session);
      terminal = now.find("@pts/") != std::string::npos || now.find("@tty") != std::string::npos;
      return terminal && name == login_shell ? Seen::LoginShell : Seen::NoLogin;
    }
  }
  return Seen::Nothing;
}

// sshd shows the news it was handed only to a login shell on a terminal: the
// view is counted once this connection's login shell is seen. Runs with the
// user's rights, holding the user's sshd lock until it has counted or given up.
void CountAtLoginShell(const Login& login, pid_t monitor) {
  std::string base = login.shell.substr(login.shell.rfind('/') + 1);
  std::string login_shell = "-" + (base.empty() ? std::string("sh") : base);
  auto give_up = Clock::now() + kWatchFor;
  auto pause = std::chrono::milliseconds(5);
  // (The monitor is root's: EPERM says it is there.)
  while (Clock::now() < give_up && (kill(monitor, 0) == 0 || errno == EPERM)) {
    switch (LookAtSession(monitor, login_shell)) {
      case Seen::LoginShell: {
        // The news is on the screen already: the count gets the program's
        // longest wait for the lock and more.
        std::string ignored;
        deadline = Clock::now() + std::chrono::seconds(60);
        RunHelper(login, false, 60, ignored);
        return;
      }
      case Seen::NoLogin:
        return;
      case Seen::Nothing:
        break;
    }
    usleep(static_cast<useconds_t>(pause.count() * 1000));
    pause = std::min(pause * 2, kLongestPause);
  }
}

// Another login of this user on this host between its look at the news and its
// count: this one shows nothing, so that a view is never shown twice for one count.
int TakeSshdLock(uid_t uid) {
  if (mkdir("/run/korvelin", 0755) != 0 && errno != EEXIST) return -1;
  struct stat dir;
  if (lstat("/run/korvelin", &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != 0) return -1;
  std::string path = "/run/korvelin/sshd-" + std::to_string(uid);
  // Read-only: the user who inherits it cannot fill it.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -2;
  }
  return fd;
}

int Wait(std::string_view text, int fallback) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos) {
    return fallback;
  }
  return std::atoi(std::string(text).c_str());
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int Show(int argc, char** argv) {
  if (argc != 3) return 2;
  Login login;
  login.user = argv[2];
  login.helper = Env("KORVELIN_HELPER").empty() ? InstalledHelper() : Env("KORVELIN_HELPER");
  int wait = Wait(Env("KORVELIN_WAIT"), 15);
  deadline = Clock::now() + std::chrono::seconds(wait);
  std::string news;
  if (login.user.empty() || !RunHelper(login, false, wait, news)) return 1;
  WriteAll(1, news);
  return 0;
}

// Whether this service shows PAM's messages to a login, and how it is asked:
// now (counted at once), by a look (counted once sshd's login shell starts),
// for the desktop session (handed to it), or not.
enum class Ask { Not, Now, Look, Desktop };
Ask AskAt(const std::string& service) {
  if (service == "login") return Ask::Now;
  if (service == "sshd") return Ask::Look;
  // A display manager's session has no terminal to show PAM's messages on;
  // cron, sudo and the like have none either, and no desktop to hand them to.
  for (std::string_view manager :
       {"gdm-password", "gdm-autologin", "gdm-fingerprint", "gdm-smartcard", "lightdm",
        "lightdm-autologin", "sddm", "sddm-autologin", "xdm", "lxdm", "slim"}) {
    if (service == manager) return Ask::Desktop;
  }
  if (StartsWith(Env("PAM_TTY"), ":") && service != "su" && service != "su-l") return Ask::Desktop;
  if (service != "su-l") return Ask::Not;
  // su shows PAM's messages only to a login shell (-l without -c), and from a
  // terminal; "su USER" without -l (service su) drops them, so it counts nothing either.
  if (Env("PAM_TTY").empty()) return Ask::Not;
  std::string line =
      ReadProcFile("/proc/" + std::to_string(getppid()) + "/cmdline", kCommandLineCap);
  return line.size() > kCommandLineCap || SuRunsCommand(line) ? Ask::Not : Ask::Now;
}

// A setting from the hook's line alone, never from the environment.
std::string Setting(int argc, char** argv, std::string_view name) {
  std::string value;
  for (int i = 1; i < argc; ++i) {
    std::string_view setting = argv[i];
    if (setting.size() > name.size() && StartsWith(setting, name) && setting[name.size()] == '=') {
      value = setting.substr(name.size() + 1);
    }
  }
  return value;
}

// The user's account and the helper's environment: the program's settings
// from the hook's line, else from PAM's environment; never KORVELIN_WAIT,
// which is root's deadline.
bool LookUp(Login& login, int argc, char** argv) {
  passwd entry, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(login.user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return false;
  }
  login.uid = found->pw_uid;
  login.gid = found->pw_gid;
  login.home = found->pw_dir;
  login.shell = found->pw_shell;
  login.helper = InstalledHelper();
  login.drop_rights = true;
  login.run_name = login.user;
  login.run_uid = login.uid;
  login.run_gid = login.gid;
  login.run_home = login.home;
  std::string account = Setting(argc, argv, "KORVELIN_ACCOUNT");
  if (!account.empty()) {
    // The keeper's rights for the user PAM names: never root's, never the
    // user's own (who could then reach the run), and no setting from the
    // user's PAM environment, which could name a program of the user's.
    passwd keeper, *is = nullptr;
    std::vector<char> keeper_buffer(16384);
    if (getpwnam_r(account.c_str(), &keeper, keeper_buffer.data(), keeper_buffer.size(), &is) !=
            0 ||
        !is || is->pw_uid == 0 || is->pw_uid == login.uid) {
      // Logged as the user's own logins log, from the line's settings alone.
      login.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + login.home,
                           "USER=" + login.user, "LOGNAME=" + login.user};
      std::string logger = Setting(argc, argv, "KORVELIN_LOGGER");
      if (!logger.empty()) login.environment.push_back("KORVELIN_LOGGER=" + logger);
      Note(login, "KORVELIN_ACCOUNT=" + account +
                      " is no account of its own (none, root or this user): no news at this login");
      return false;
    }
    login.protected_mode = true;
    login.run_name = is->pw_name;
    login.run_uid = is->pw_uid;
    login.run_gid = is->pw_gid;
    login.run_home = is->pw_dir;
  }
  login.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + login.run_home,
                       "USER=" + login.run_name, "LOGNAME=" + login.run_name,
                       "SHELL=" + login.shell};
  for (std::string_view name :
       {"KORVELIN_DIR", "KORVELIN_NEWS", "KORVELIN_PROGRAM", "KORVELIN_LOGGER"}) {
    std::string value = login.protected_mode ? std::string() : Env(std::string(name).c_str());
    for (int i = 1; i < argc; ++i) {
      std::string_view setting = argv[i];
      if (setting.size() > name.size() + 1 && StartsWith(setting, name) &&
          setting[name.size()] == '=') {
        value = setting.substr(name.size() + 1);
      }
    }
    if (value.empty()) continue;
    login.environment.push_back(std::string(name) + "=" + value);
  }
  return true;
}

// Whether the user has ~/.hushlogin, asked by a process with the user's
// rights (as sshd asks): the keeping account may not be let into the home.
bool Hushed(const Login& login) {
  pid_t asker = fork();
  if (asker < 0) return false;
  if (asker == 0) {
    LeaveNothingOpen();
    bool hushed = Become(login.user, login.uid, login.gid) &&
                  access((login.home + "/.hushlogin").c_str(), F_OK) == 0;
    _exit(hushed ? 0 : 1);
  }
  // A home on a hung server: the watcher waits a second at most, then counts.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(asker, &status, WNOHANG) == asker) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    usleep(1000);
  }
  kill(asker, SIGKILL);
  waitpid(asker, nullptr, 0);
  return false;
}

void LeaveNothingOpenBut(int kept) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (kept < 3) {
    CloseFrom(3, -1);
  } else {
    CloseFrom(3, kept);
    CloseFrom(kept + 1, -1);
  }
}

// The watcher of an sshd login, detached and with the helper's rights; never
// on pam_exec's pipe, which would wait for its end.
void Watch(Login login, pid_t monitor) {
  alarm(0);
  setsid();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  LeaveNothingOpenBut(login.sshd_lock);
  // sshd shows nothing of the login to a user who asked for quiet.
  if (login.protected_mode && Hushed(login)) return;
  if (!BecomeUser(login)) return;
  login.drop_rights = false;
  if (!login.protected_mode && access((login.home + "/.hushlogin").c_str(), F_OK) == 0) return;
  CountAtLoginShell(login, monitor);
}

// The user's runtime directory, made by pam_systemd (never by us: a directory
// of root's making there would not be the session's).
std::string RuntimeDir(const Login& login) {
  std::string dir = "/run/user/" + std::to_string(login.uid);
  struct stat seen;
  if (lstat(dir.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != login.uid) {
    return "";
  }
  return dir;
}

// The keeper's answer for the desktop session: NEWS (empty: nothing to show)
// in DIR/korvelin-news, written by a child with the user's rights alone, on a
// name of its own that no link of the user's can stand on, then renamed over
// whatever is there. False where it could not be written in time.
bool HandOff(const Login& login, const std::string& dir, std::string_view news) {
  pid_t writer = fork();
  if (writer < 0) return false;
  if (writer == 0) {
    LeaveNothingOpen();
    if (!Become(login.user, login.uid, login.gid)) _exit(1);
    int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) _exit(1);
    std::string temporary = ".korvelin-news." + std::to_string(getpid());
    int fd = openat(at, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) _exit(1);
    bool written = fchmod(fd, 0600) == 0;
    while (written && !news.empty()) {
      ssize_t n = write(fd, news.data(), news.size());
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) news.remove_prefix(static_cast<std::size_t>(n));
    }
    written =
        close(fd) == 0 && written && renameat(at, temporary.c_str(), at, "korvelin-news") == 0;
    if (!written) unlinkat(at, temporary.c_str(), 0);
    _exit(written ? 0 : 1);
  }
  int status = 0;
  while (true) {
    pid_t got = waitpid(writer, &status, WNOHANG);
    if (got == writer) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if ((got < 0 && errno != EINTR) || MillisecondsLeft() == 0) break;
    usleep(1000);
  }
  kill(writer, SIGKILL);
  return false;
}

int Hook(int argc, char** argv) {
  int wait = 5;
  for (int i = 1; i < argc; ++i) {
    std::string_view setting = argv[i];
    if (StartsWith(setting, "KORVELIN_WAIT=")) wait = Wait(setting.substr(14), wait);
  }
  deadline = Clock::now() + std::chrono::seconds(wait);
  struct sigaction on_deadline {};
  on_deadline.sa_handler = OnDeadline;
  sigaction(SIGALRM, &on_deadline, nullptr);
  sigaction(SIGTERM, &on_deadline, nullptr);
  sigaction(SIGHUP, &on_deadline, nullptr);
  signal(SIGPIPE, SIG_IGN);
  alarm(static_cast<unsigned>(wait) + 1);

  if (Env("PAM_TYPE") != "open_session") return 0;
  Login login;
  login.user = Env("PAM_USER");
  if (login.user.empty() || login.user.size() > 256) return 0;
  Ask ask = AskAt(Env("PAM_SERVICE"));
  if (ask == Ask::Not || !LookUp(login, argc, argv)) return 0;
  // Only in a protected directory: elsewhere the desktop session counts itself.
  if (ask == Ask::Desktop) {
    if (!login.protected_mode) return 0;
    std::string dir = RuntimeDir(login);
    if (dir.empty()) {
      Note(login, "no /run/user/" + std::to_string(login.uid) +
                      " yet to hand the news to the desktop session (put the hook's line after "
                      "pam_systemd): no news at this graphical login");
      return 0;
    }
    // Handed on even when nothing is shown, so that the desktop session knows
    // this login was counted here.
    std::string news;
    if (!RunHelper(login, false, wait, news)) news.clear();
    alarm(2);  // the count may have taken all of the deadline: the hand-off gets a second
    deadline = Clock::now() + std::chrono::seconds(1);
    if (!HandOff(login, dir, news)) {
      Note(login,
           "the news could not be handed to the desktop session in " + dir + "/korvelin-news");
    }
    return 0;
  }
  // Held from the look at the news until its count (by the watcher, which
  // inherits it) or until nothing is shown.
  if (ask == Ask::Look) {
    login.sshd_lock = TakeSshdLock(login.uid);
    if (login.sshd_lock == -2) return 0;
  }
  std::string news;
  if (!RunHelper(login, ask == Ask::Look, wait, news)) return 0;
  WriteAll(1, news);
  pid_t monitor = getppid();
  if (ask == Ask::Look && fork() == 0) {
    Watch(login, monitor);
    _exit(0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--show") return Show(argc, argv);
  return Hook(argc, argv);
}
