/*
 * Checks how paths are split and joined and where a file is looked for. DirOf and AddPathSeparator
 * work on text alone, by the DOS or POSIX conventions passed in. FindFile tries the name as it
 * stands, then the program's directory, then the PATH entries, and puts the first candidate that
 * fits and is a file into the field. Each TEST_F has its own fixture object and so its own host.
 */
#include "app/setup/filelocation.h"

#include <gtest/gtest.h>

#include "support/fakeplatform.h"

namespace korvelin {
namespace {

using testing::FakePlatform;

TEST(DirOf, DosPathsKeepTheDriveRootAndTheDrive) {
  const PathConventions& dos = DosPaths();
  EXPECT_EQ(DirOf("C:\\TOOLS\\GATE.EXE", dos), "C:\\TOOLS");
  // The root keeps its backslash because "C:" alone means the current directory of that drive.
  EXPECT_EQ(DirOf("C:\\GATE.EXE", dos), "C:\\");
  EXPECT_EQ(DirOf("C:GATE.EXE", dos), "C:");
  EXPECT_EQ(DirOf("GATE.EXE", dos), "");
  EXPECT_EQ(DirOf("\\GATE.EXE", dos), "\\");
  EXPECT_EQ(DirOf("", dos), "");
  EXPECT_EQ(DirOf("/usr/bin/gate", dos), "");  // a slash is no delimiter there
}

TEST(DirOf, PosixPathsDropTheSlashExceptForTheRoot) {
  const PathConventions& posix = PosixPaths();
  EXPECT_EQ(DirOf("/usr/local/bin/korvelin", posix), "/usr/local/bin");
  EXPECT_EQ(DirOf("/korvelin", posix), "/");
  EXPECT_EQ(DirOf("bin/korvelin", posix), "bin");
  EXPECT_EQ(DirOf("korvelin", posix), "");
  EXPECT_EQ(DirOf("C:\\TOOLS\\GATE.EXE", posix), "");
}

// "D:" gets no backslash, which would turn the drive's current directory into its root; likewise
// an empty path must not become "/".
TEST(AddPathSeparator, AppendsTheSeparatorOnlyWhenNeeded) {
  EXPECT_EQ(AddPathSeparator("", DosPaths()), "");
  EXPECT_EQ(AddPathSeparator("C:\\TOOLS", DosPaths()), "C:\\TOOLS\\");
  EXPECT_EQ(AddPathSeparator("C:\\", DosPaths()), "C:\\");
  EXPECT_EQ(AddPathSeparator("D:", DosPaths()), "D:");
  EXPECT_EQ(AddPathSeparator("/usr/bin", PosixPaths()), "/usr/bin/");
  EXPECT_EQ(AddPathSeparator("/", PosixPaths()), "/");
  EXPECT_EQ(AddPathSeparator("", PosixPaths()), "");
}

struct FindFixture : ::testing::Test {
  FakePlatform host;
  // Returns the field after the search; when nothing was found it still holds the name as given.
  std::string Find(const std::string& name, bool expectFound = true) {
    PathText field(name);
    EXPECT_EQ(FindFile(host, field), expectFound) << name;
    return field.Str();
  }
};

TEST_F(FindFixture, CurrentDirectoryWinsOverProgramDirectoryAndPath) {
  host.Program = "/tools/korvelin";
  host.Env["PATH"] = "/bin:/usr/bin";
  host.AddFile("Korvelin.usr");
  host.AddFile("/tools/Korvelin.usr");
  host.AddFile("/bin/Korvelin.usr");
  EXPECT_EQ(Find("Korvelin.usr"), "Korvelin.usr");
  host.Files.erase("Korvelin.usr");
  EXPECT_EQ(Find("Korvelin.usr"), "/tools/Korvelin.usr");
  host.Files.erase("/tools/Korvelin.usr");
  EXPECT_EQ(Find("Korvelin.usr"), "/bin/Korvelin.usr");
}

TEST_F(FindFixture, PathEntriesAreSearchedInOrderAsWritten) {
  host.Program.clear();
  host.Env["PATH"] = "::/a/:/b: /c :d";
  host.AddFile("/b/f");
  host.AddFile("/a/g");    // a trailing separator gets no second one
  host.AddFile(" /c /h");  // blanks around an entry stay in the candidate
  host.AddFile("d/i");     // a last entry of one character counts
  EXPECT_EQ(Find("f"), "/b/f");
  EXPECT_EQ(Find("g"), "/a/g");
  EXPECT_EQ(Find("h"), " /c /h");
  EXPECT_EQ(Find("i"), "d/i");
  EXPECT_EQ(Find("nothing", false), "nothing");
}

TEST_F(FindFixture, DirectoryNamedLikeTheFileIsPassedOver) {
  // Neither Program nor PATH is set in this test, so it relies on the fake's own defaults leading
  // to /tools.
  host.AddDirectory("Korvelin.ini");
  host.AddFile("/tools/Korvelin.ini");
  EXPECT_EQ(Find("Korvelin.ini"), "/tools/Korvelin.ini");
}

TEST_F(FindFixture, EmptyNameIsNeverFound) {
  // Joining the directory with an empty name would give exactly this entry, so the search must
  // turn the empty name away.
  host.AddFile("/tools/");
  EXPECT_EQ(Find("", false), "");
}

TEST_F(FindFixture, DosPathConventionsBuildDriveAndRootCandidates) {
  host.Conventions = &DosPaths();
  host.Program = "C:\\TOOLS\\GATE.EXE";
  host.Env["PATH"] = "C:\\DOS;;D:;E:\\";
  host.AddFile("C:\\TOOLS\\NEWS.TXT");
  host.AddFile("D:GATE.INI");
  host.AddFile("E:\\GATE.USR");
  EXPECT_EQ(Find("NEWS.TXT"), "C:\\TOOLS\\NEWS.TXT");
  EXPECT_EQ(Find("GATE.INI"), "D:GATE.INI");
  EXPECT_EQ(Find("GATE.USR"), "E:\\GATE.USR");
}

TEST_F(FindFixture, CandidateLongerThanTheFieldIsPassedOver) {
  // The program's directory and the first PATH entry both lead to the same overlong candidate,
  // which must be skipped both times and not cut to fit.
  std::string longDir = "/" + std::string(120, 'x');
  host.Program = longDir + "/korvelin";
  host.Env["PATH"] = longDir + ":/short";
  host.AddFile(longDir + "/Korvelin.usr");  // 134 characters: cannot be held, so not used
  host.AddFile("/short/Korvelin.usr");
  EXPECT_EQ(Find("Korvelin.usr"), "/short/Korvelin.usr");
}

TEST_F(FindFixture, PathIsReadToItsFirst255CharactersWithoutAHalfEntry) {
  host.Program.clear();
  // The filler and its colon take 250 characters, which leaves five. "/optx" fills them without
  // its closing colon and is dropped as possibly incomplete; "/opt:" fits with its colon and is
  // searched.
  std::string filler = "/" + std::string(248, 'p');  // 249 characters, then ':'
  host.Env["PATH"] = filler + ":/optx/bin:/tail";
  host.AddFile("/optx/f");  // the cut leaves "/optx", which must not be searched
  host.AddFile("/tail/f");  // beyond 255 characters: not searched either
  EXPECT_EQ(Find("f", false), "f");
  host.Env["PATH"] = filler + ":/opt:/tail";  // "/opt:" ends exactly at 255
  host.AddFile("/opt/f");
  EXPECT_EQ(Find("f"), "/opt/f");
}

}  // namespace
}  // namespace korvelin
