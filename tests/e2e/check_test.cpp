// --check against the login on real files: each fixture is built twice, the
// check runs on one copy and the login on the other, with the same rights,
// and both must end with the same code. And the host's causes on the real
// program: a preloaded library fails its calls with a chosen errno.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/binaryfixture.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::Record;
using testing::RunBinary;
using testing::Shell;
using testing::TempDir;

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

// What a directory holds, names with bytes, modes and times, to tell that a
// run changed nothing.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::ostringstream what;
    what << info.st_mode << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.'
         << info.st_mtim.tv_nsec;
    if (entry.is_regular_file() && (info.st_mode & S_IRUSR)) {
      std::ifstream in(entry.path(), std::ios::binary);
      what << ' ' << in.rdbuf();
    }
    seen[entry.path().filename().string()] = what.str();
  }
  return seen;
}

struct CheckFixture : ::testing::Test {
  TempDir programDir;
  std::string program;
  ProcessOptions options;

  CheckFixture() {
    // A copy of the program that another user may run.
    fs::permissions(programDir.Path(), fs::perms::all);
    fs::path copy = programDir / "korvelin";
    fs::copy_file(testing::ProgramUnderTest(), copy);
    fs::permissions(copy, fs::perms::all);
    program = copy.string();
    options.Program = program;
    options.Env["PATH"] = "/usr/bin:/bin";
    // Root passes every permission check: the runs are a plain user's.
    if (testing::RunningAsRoot()) options.UserId = kNobody;
  }
  ProcessResult RunIn(const fs::path& dir, const std::vector<std::string>& arguments,
                      ProcessOptions with) {
    with.WorkingDirectory = dir;
    ProcessResult result = RunBinary(arguments, with);
    EXPECT_FALSE(result.TimedOut);
    return result;
  }
};

// A directory such a user may enter and, unless made otherwise, write.
void Open(const TempDir& dir) {
  fs::permissions(dir.Path(), fs::perms::all);
}
void Users(const TempDir& dir, const std::string& bytes, fs::perms mode = fs::perms::all) {
  dir.Write("Korvelin.usr", bytes);
  fs::permissions(dir / "Korvelin.usr",
                  mode & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
}
void Settings(const TempDir& dir, const std::string& text) {
  dir.Write("Korvelin.ini", text);
  fs::permissions(dir / "Korvelin.ini",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}
const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

struct Row {
  const char* what;
  const char* user;
  std::function<void(const TempDir&)> build;
  int code;
};

const Row kRows[] = {
    {"a user below MaxViews", "b", [](const TempDir& d) { Users(d, Record("B", 1)); }, 1},
    {"a user file the user cannot write", "b",
     [](const TempDir& d) { Users(d, Record("B", 1), kReadOnly); }, 5},
    {"no user file, in a directory the user may write", "b", [](const TempDir&) {}, 1},
    {"no user file, in a directory the user cannot write", "b",
     [](const TempDir& d) {
       // Nobody may write it: the run's user owns it when the test is not root.
       fs::permissions(d.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
     },
     12},
    {"a directory named Korvelin.usr", "b",
     [](const TempDir& d) {
       fs::create_directory(d / "Korvelin.usr");
       fs::permissions(d / "Korvelin.usr", fs::perms::all);
     },
     12},
    {"a fragment after the user's record", "b",
     [](const TempDir& d) { Users(d, Record("B", 1) + "xy"); }, 1},
    {"a fragment before the user's record", "n",
     [](const TempDir& d) { Users(d, Record("B", 1) + "xy"); }, 100},
    {"the news as old as the user file", "b",
     [](const TempDir& d) {
       Users(d, Record("B", 2));
       Settings(d, "AutoReset = On\n");
       d.Write("Korvelin.txt", "news");
       Shell("touch -r '" + (d / "Korvelin.usr").string() + "' '" + (d / "Korvelin.txt").string() +
             "'");
     },
     0},
    {"the news newer than the user file", "b",
     [](const TempDir& d) {
       Users(d, Record("B", 2));
       Settings(d, "AutoReset = On\n");
       d.Write("Korvelin.txt", "news");
       Shell("touch -d '1 minute ago' '" + (d / "Korvelin.usr").string() + "'");
     },
     1},
    {"a name with =", "b=x", [](const TempDir& d) { Users(d, Record("B", 1)); }, 1},
    {"a Korvelin.ini the user cannot read", "b",
     [](const TempDir& d) {
       Users(d, Record("B", 1));
       Settings(d, "MaxViews = 2\n");
       fs::permissions(d / "Korvelin.ini", fs::perms::owner_write);
     },
     103},
    {"a news file the user cannot read", "b",
     [](const TempDir& d) {
       Users(d, Record("B", 1));
       Settings(d, "AutoReset = On\n");
       d.Write("Korvelin.txt", "news");
       fs::permissions(d / "Korvelin.txt", fs::perms::owner_write);
     },
     5},
};

// The fixture of a row built twice: one copy for the login, one for the
// check; both made removable again at the end.
struct Copies {
  TempDir login, check;
  explicit Copies(const Row& row) {
    for (const TempDir* dir : {&login, &check}) {
      Open(*dir);
      row.build(*dir);
    }
  }
  ~Copies() {
    fs::permissions(check.Path(), fs::perms::all);
    fs::permissions(login.Path(), fs::perms::all);
  }
};

TEST_F(CheckFixture, TheCheckEndsAsTheLoginOnACopyOfTheSameFiles) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("file modes and another user id");
  for (const Row& row : kRows) {
    Copies copies(row);
    int loggedIn = RunIn(copies.login.Path(), {row.user, "/q"}, options).ExitCode;
    auto before = Snapshot(copies.check.Path());
    ProcessResult checked = RunIn(copies.check.Path(), {"--check", row.user}, options);
    EXPECT_EQ(loggedIn, row.code) << row.what;
    EXPECT_EQ(checked.ExitCode, loggedIn) << row.what << ":\n" << checked.Output;
    EXPECT_EQ(Snapshot(copies.check.Path()), before) << row.what << ": the check changed something";
  }
}

// As root, --check --as ACCOUNT sees the files with that account's rights:
// the same answer as the account's own login.
TEST_F(CheckFixture, TheCheckAsAnAccountSeesWhatThatAccountsLoginSees) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("another user id");
  if (!testing::RunningAsRoot()) GTEST_SKIP() << "needs root";
  struct passwd* nobody = ::getpwuid(kNobody);
  if (nobody == nullptr) GTEST_SKIP() << "no account with user id " << kNobody;
  const std::string account = nobody->pw_name;
  ProcessOptions asRoot = options;
  asRoot.UserId = -1;
  for (const Row& row : kRows) {
    if (std::string(row.user) != "b") continue;
    Copies copies(row);
    int loggedIn = RunIn(copies.login.Path(), {account, "/q"}, options).ExitCode;
    auto before = Snapshot(copies.check.Path());
    ProcessResult checked = RunIn(copies.check.Path(), {"--check", "--as", account}, asRoot);
    EXPECT_EQ(checked.ExitCode, loggedIn) << row.what << ":\n" << checked.Output;
    EXPECT_NE(checked.Output.find("With the rights of the account " + account), std::string::npos)
        << checked.Output;
    EXPECT_EQ(Snapshot(copies.check.Path()), before) << row.what << ": the check changed something";
  }
}

// Accounts that /etc/passwd does not name: a shared directory owned by a
// number from another machine, and --as for no account. A static program
// that asked the system's other account modules crashed in both.
TEST_F(CheckFixture, AccountsThisMachinesFilesDoNotNameEndCleanly) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("another user id");
  if (!testing::RunningAsRoot()) GTEST_SKIP() << "needs root";
  constexpr uid_t kNoAccount = 54'321;
  if (::getpwuid(kNoAccount) != nullptr) GTEST_SKIP() << "user id " << kNoAccount << " is taken";
  TempDir shared;
  Open(shared);
  ASSERT_EQ(::chown(shared.Path().c_str(), kNoAccount, static_cast<gid_t>(-1)), 0);
  ProcessOptions asRoot = options;
  asRoot.UserId = -1;
  ProcessResult login = RunIn(shared.Path(), {"b", "/q"}, options);
  EXPECT_EQ(login.ExitCode, 1) << login.Output;
  EXPECT_EQ(shared.Read("Korvelin.usr"), Record("B", 1));
  ProcessResult listed = RunIn(shared.Path(), {"--list"}, asRoot);
  EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
  ProcessResult checked = RunIn(shared.Path(), {"--check", "--as", "kv-no-such-account"}, asRoot);
  EXPECT_EQ(checked.ExitCode, 10) << checked.Output;
  EXPECT_NE(checked.Output.find("Cannot take the rights of kv-no-such-account: no such account"),
            std::string::npos)
      << checked.Output;
}

// The real program with its host calls on Korvelin.usr failed by a
// preloaded library: the error line says the errno, and the status is the
// table's, never 33 for a lock the file system refused.
TEST(HostCauses, TheRealProgramSaysTheErrnoItGot) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library");
  if (std::getenv("KORVELIN_PROGRAM") != nullptr) GTEST_SKIP() << "a program built elsewhere";
  const struct {
    const char* shim;
    std::vector<std::string> arguments;
    int code;
    const char* line;  // on standard output, or for --list on standard error
  } cases[] = {
      {"lock:ENOLCK",
       {"b", "/q"},
       36,
       "Runtime error 036: no locks available (ENOLCK): Korvelin.usr\r\n"},
      {"read:EIO",
       {"b", "/q"},
       162,
       "Runtime error 162: input/output error (EIO): Korvelin.usr\r\n"},
      {"read:ESTALE",
       {"b", "/q"},
       64,
       "Runtime error 064: stale file handle (ESTALE): Korvelin.usr\r\n"},
      {"lock:ENOLCK", {"--check", "b"}, 36, nullptr},
      {"read:EIO", {"--list"}, 162, "Runtime error 162: input/output error (EIO): Korvelin.usr\n"},
      {"read:EIO",
       {"--list", "--json"},
       162,
       "Runtime error 162: input/output error (EIO): Korvelin.usr\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("Korvelin.usr", Record("A", 1) + Record("B", 1));
    ProcessOptions options;
    options.WorkingDirectory = dir.Path();
    options.Program = KORVELIN_BUILT_DYNAMIC_PROGRAM;
    options.Env = {{"PATH", "/usr/bin:/bin"},
                   {"LD_PRELOAD", KORVELIN_BUILT_FAULT_SHIM},
                   {"KORVELIN_SHIM", c.shim},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    options.StderrPath = (dir / "stderr").string();
    ProcessResult result = RunBinary(c.arguments, options);
    EXPECT_EQ(result.ExitCode, c.code) << c.shim << " " << c.arguments[0] << ": " << result.Output;
    bool script = c.arguments[0] == "--list";
    if (c.line != nullptr) {
      EXPECT_EQ(script ? dir.Read("stderr") : result.Output, c.line) << c.shim;
    }
    if (script) {
      EXPECT_EQ(result.Output, "") << c.shim;
    }
    EXPECT_EQ(dir.Read("Korvelin.usr"), Record("A", 1) + Record("B", 1)) << c.shim;
  }
}

// What a script reads from --list --json is valid JSON or nothing, whatever
// the names and however the file ends; jq says which.
TEST(ScriptListing, JqReadsTheDocumentOrNothing) {
  if (::access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "jq is not installed";
  const struct {
    std::string users;
    int code;
    const char* names;  // what jq finds, one a line
  } cases[] = {
      {Record("A\"B", 1) + Record("C\\D", 2) + Record("E\x1b]0;x\a", 3), 0,
       "A\"B\nC\\D\nE\x1b]0;x\a\n"},
      {Record("A", 1) + "\x0f\"]}\n{", 100, ""},
      {Record("A", 1) + Record("B", 2) + "x", 100, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("Korvelin.usr", c.users);
    ProcessOptions options;
    options.WorkingDirectory = dir.Path();
    options.Env["PATH"] = "/usr/bin:/bin";
    options.StdoutPath = (dir / "out.json").string();
    options.StderrPath = (dir / "stderr").string();
    dir.Write("out.json", "");
    EXPECT_EQ(RunBinary({"--list", "--json"}, options).ExitCode, c.code);
    std::string json = (dir / "out.json").string();
    EXPECT_EQ(Shell("jq -e . '" + json + "' >/dev/null 2>&1 || [ ! -s '" + json + "' ]"), 0)
        << "not JSON: " << dir.Read("out.json");
    EXPECT_EQ(Shell("jq -j '.[].name + \"\\n\"' '" + json + "' > '" + (dir / "names").string() +
                    "' 2>/dev/null"),
              0);
    EXPECT_EQ(dir.Read("names"), c.names);
    EXPECT_EQ(dir.Read("stderr").empty(), c.code == 0) << dir.Read("stderr");
  }
}

}  // namespace
}  // namespace korvelin
