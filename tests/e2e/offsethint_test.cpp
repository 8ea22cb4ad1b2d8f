// The offset hints of the built program, in a cache directory of the test's
// own: kept private, followed only while they hold, and never a reason for
// a login to fail or wait.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/binaryfixture.h"
#include "support/messages.h"
#include "support/records.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

struct OffsetHintFixture : BinaryFixture {
  OffsetHintFixture() {
    options.Env["XDG_CACHE_HOME"] = (dir / "cache").string();
    fs::create_directory(dir / "cache");
    fs::permissions(dir / "cache", fs::perms::owner_all);
    dir.Write("Korvelin.ini", "MaxViews = 9\r\n");
    dir.Write("Korvelin.usr", Record("A", 1) + Record("B", 1) + Record("C", 1));
  }
  // New bytes in the same file, as an older release's reset and refill
  // leaves it: the hint's file is still the file.
  void RewriteInPlace(const std::string& bytes) {
    std::ofstream out(dir / "Korvelin.usr", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  fs::path Hints() { return dir / "cache" / "korvelin" / "offsets"; }
};

TEST_F(OffsetHintFixture, AReturningLoginFollowsItsRecordWhereverItWent) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("the XDG cache directory");
  ASSERT_EQ(Run({"C"}).ExitCode, 1);
  ASSERT_TRUE(fs::is_regular_file(Hints()));
  struct stat info;
  ASSERT_EQ(::stat((dir / "cache" / "korvelin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the user's alone";
  std::string first = dir.Read("cache/korvelin/offsets");

  RewriteInPlace(Record("C", 4) + Record("A", 1) + Record("B", 1));
  EXPECT_EQ(Run({"C"}).ExitCode, 1);
  Records now = Inspect(dir.Read("Korvelin.usr"));
  EXPECT_TRUE(now.whole && !now.holes && !now.duplicates);
  EXPECT_EQ(now.views, (std::map<std::string, unsigned>{{"A", 1}, {"B", 1}, {"C", 5}}));
  EXPECT_NE(dir.Read("cache/korvelin/offsets"), first) << "the hint follows the record";

  EXPECT_EQ(Run({"C"}).ExitCode, 1);
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("C", 6) + Record("A", 1) + Record("B", 1));
}

// A cache that cannot be used is passed over: each login still counts, none
// waits, and nothing outside the cache is touched.
TEST_F(OffsetHintFixture, ACacheThatCannotBeUsedNeverFailsALogin) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("FIFOs, links and modes");
  struct Case {
    const char* what;
    std::string arrange;  // shell commands, run in the cache directory
  };
  const Case cases[] = {
      {"a file where the directory would be", "echo x > korvelin"},
      {"a cache writable by all", "chmod 777 ."},
      {"the hint file a FIFO", "mkdir -m 700 korvelin && mkfifo korvelin/offsets"},
      {"the hint file a link to another file",
       "mkdir -m 700 korvelin && echo precious > ../precious && ln -s ../../precious "
       "korvelin/offsets"},
      {"the hint file a directory", "mkdir -m 700 korvelin && mkdir korvelin/offsets"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "cache");
    fs::remove(dir / "precious");
    fs::create_directory(dir / "cache");
    fs::permissions(dir / "cache", fs::perms::owner_all);
    ASSERT_EQ(Shell("cd '" + (dir / "cache").string() + "' && " + c.arrange), 0) << c.what;
    dir.Write("Korvelin.usr", Record("A", 1) + Record("B", 1));
    EXPECT_EQ(Run({"B"}).ExitCode, 1) << c.what;
    EXPECT_EQ(Run({"B"}).ExitCode, 1) << c.what;
    EXPECT_EQ(dir.Read("Korvelin.usr"), Record("A", 1) + Record("B", 3)) << c.what;
    if (fs::exists(dir / "precious")) {
      EXPECT_EQ(dir.Read("precious"), "precious\n") << c.what;
    }
  }
}

}  // namespace
}  // namespace korvelin::testing
