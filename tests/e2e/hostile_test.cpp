// Files in the shared directory that anyone may have replaced, full disks,
// held locks and terminals: every run ends quickly, clearly and harmlessly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/binaryfixture.h"
#include "support/heldlock.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::InfoLine;
using testing::ProcessResult;
using testing::Record;
using testing::Shell;

namespace fs = std::filesystem;

// Each test puts something in the shared directory, runs the program there and checks both how the
// run ended and what is left on disk.
struct HostileFixture : testing::BinaryFixture {
  // Runs and checks that the run ended within a second.
  ProcessResult RunQuickly(const std::vector<std::string>& arguments) {
    // The steady clock keeps a change of the system time out of the measurement. The limit is
    // checked once the run has ended, with EXPECT, because ASSERT cannot be used in a function
    // that returns a value.
    auto start = std::chrono::steady_clock::now();
    ProcessResult result = Run(arguments);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    return result;
  }
  // A FIFO with no process at its other end blocks a plain open, so a run that opened one that way
  // would hang. The ASSERT leaves this helper alone; the calling test goes on.
  void MakeFifo(const std::string& name) {
    ASSERT_EQ(Shell("mkfifo '" + (dir / name).string() + "'"), 0);
  }
};

TEST_F(HostileFixture, SymbolicLinkInPlaceOfTheUserFileIsRefused) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("symbolic links");
  // The target holds a valid record, so a run that followed the link would find a file it could
  // use.
  dir.Write("victim", Record("VICTIM", 1));
  fs::create_symlink(dir / "victim", dir / "Korvelin.usr");
  dir.Write("Korvelin.ini", "");
  ProcessResult login = RunQuickly({"jsmith"});
  EXPECT_EQ(login.ExitCode, 5);
  EXPECT_EQ(login.Output, "Runtime error 005: file access denied: Korvelin.usr\r\n");
  EXPECT_EQ(RunQuickly({"/r"}).ExitCode, 12);
  EXPECT_EQ(dir.Read("victim"), Record("VICTIM", 1)) << "the link's target is untouched";
  // is_symlink looks at the link itself, so this also fails if the reset put a regular file in the
  // link's place.
  EXPECT_TRUE(fs::is_symlink(dir / "Korvelin.usr"));
}

TEST_F(HostileFixture, ListingNeverReadsThroughAPlantedLink) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("symbolic links");
  dir.Write("secret", Record("ROOTONLY", 7));
  // Mode 600 still lets the owner read the file, so the refusal below has to come from the link
  // and not from the permissions.
  ASSERT_EQ(Shell("chmod 600 '" + (dir / "secret").string() + "'"), 0);
  fs::create_symlink(dir / "secret", dir / "Korvelin.usr");
  ProcessResult result = RunQuickly({"/l"});
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Output, "Runtime error 005: file access denied: Korvelin.usr\r\n")
      << "no byte of the link's target is printed";
}

TEST_F(HostileFixture, ConfigurationAndNewsFilesMayBeLinks) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("symbolic links");
  dir.Write("Korvelin.usr", "");
  dir.Write("real.ini", "MaxViews = 1\r\nAutoReset = On\r\nNewsFile = news.txt\r\n");
  dir.Write("real-news.txt", "news");
  fs::create_symlink(dir / "real.ini", dir / "Korvelin.ini");
  fs::create_symlink(dir / "real-news.txt", dir / "news.txt");
  // The first login brings the count from 0 to 1, which is the limit in real.ini. Without that
  // line a user is let through twice, so the second run would end with 1 as well.
  EXPECT_EQ(RunQuickly({"jsmith"}).ExitCode, 1);
  EXPECT_EQ(RunQuickly({"jsmith"}).ExitCode, 0) << "MaxViews = 1 was read through the link";
}

TEST_F(HostileFixture, DanglingLinkDoesNotCreateItsTarget) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("symbolic links");
  // The link's target does not exist. An open that creates missing files and follows links would
  // make it, in a place chosen by whoever planted the link.
  fs::create_symlink(dir / "planted", dir / "Korvelin.usr");
  ProcessResult result = RunQuickly({"jsmith", "/q"});
  EXPECT_EQ(result.ExitCode, 12);
  EXPECT_FALSE(fs::exists(dir / "planted"));
}

TEST_F(HostileFixture, FifoInPlaceOfTheUserFileIsRefused) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("FIFOs");
  MakeFifo("Korvelin.usr");
  dir.Write("Korvelin.ini", "");
  EXPECT_EQ(RunQuickly({"jsmith"}).ExitCode, 5);
  EXPECT_EQ(RunQuickly({"/l"}).ExitCode, 5);
  // The reset reports 12 where the login and the listing report 5, as it does for a symbolic link.
  EXPECT_EQ(RunQuickly({"/r", "/q"}).ExitCode, 12);
  EXPECT_TRUE(fs::is_fifo(dir / "Korvelin.usr"));
}

TEST_F(HostileFixture, DirectoryInPlaceOfTheUserFileCannotBeCreated) {
  fs::create_directory(dir / "Korvelin.usr");
  ProcessResult result = RunQuickly({"jsmith"});
  EXPECT_EQ(result.ExitCode, 12);
  // An empty directory shows that the failed run left no file of its own inside it.
  EXPECT_TRUE(fs::is_empty(dir / "Korvelin.usr"));
}

TEST_F(HostileFixture, FifoAsConfigurationFileEndsTheLoginWithoutCounting) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("FIFOs");
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  MakeFifo("Korvelin.ini");
  ProcessResult result = RunQuickly({"jsmith"});
  EXPECT_EQ(result.ExitCode, 103);
  // The message carries both the error of the read and, in brackets, the reason why the earlier
  // open failed.
  EXPECT_EQ(result.Output,
            "Runtime error 103: file not open (its open failed: file access denied): "
            "Korvelin.ini\r\n");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

TEST_F(HostileFixture, FifoAsNewsFileEndsTheLoginWithoutCounting) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("FIFOs");
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  // With no NewsFile line the news file is Korvelin.txt, which is the FIFO made next.
  dir.Write("Korvelin.ini", "AutoReset = On\r\n");
  MakeFifo("Korvelin.txt");
  ProcessResult result = RunQuickly({"jsmith"});
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Output, "Runtime error 005: file access denied: Korvelin.txt\r\n");
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

TEST_F(HostileFixture, FileSizeLimitLeavesTheFileAsItWas) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("a file size limit (RLIMIT_FSIZE)");
  struct Case {
    int records;
    long limit;  // bytes the run may write up to
  };
  // No byte fits; half a record fits; and a 1,008-byte file under `ulimit -f 1`,
  // where 16 bytes of the new record fit and the rest raises SIGXFSZ.
  for (const Case& c : {Case{2, 36}, Case{2, 45}, Case{56, 1024}}) {
    std::string before;
    // A record takes 18 bytes, so the files are 36, 36 and 1,008 bytes long. The names are U0, U1
    // and so on; "newcomer" is not among them and has to be appended.
    for (int i = 0; i < c.records; ++i) before += Record("U" + std::to_string(i), 1);
    dir.Write("Korvelin.usr", before);
    dir.Write("Korvelin.ini", "");
    options.FileSizeLimit = c.limit;
    ProcessResult result = Run({"newcomer"});
    // SIGXFSZ ends a process by default, so a signal of 0 shows that the run outlived it and could
    // report the error itself.
    EXPECT_EQ(result.Signal, 0) << "limit " << c.limit;
    EXPECT_EQ(result.ExitCode, 101) << "limit " << c.limit;
    EXPECT_EQ(result.Output, "Runtime error 101: file too large (EFBIG): Korvelin.usr\r\n");
    // Where part of the record fitted, 9 or 16 bytes, that fragment must be gone again, or the
    // length would no longer be a multiple of 18.
    EXPECT_EQ(dir.Read("Korvelin.usr"), before) << "limit " << c.limit;
    // The options belong to the fixture and apply to each later run, so the limit is lifted before
    // the next login.
    options.FileSizeLimit = -1;
    EXPECT_EQ(Run({"u1"}).ExitCode, 1) << "later logins still work";
  }
  dir.Write("Korvelin.usr", Record("A", 1));
  // The one record fills bytes 0 to 17, so counting its second view writes nothing beyond the
  // limit of 18.
  options.FileSizeLimit = 18;
  EXPECT_EQ(Run({"a"}).ExitCode, 1) << "rewriting a record in place needs no room";
}

TEST_F(HostileFixture, HeldLockMakesTheRunGiveUpAfterTenSecondsWithoutAChange) {
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  dir.Write("Korvelin.ini", "");
  testing::HeldLock other((dir / "Korvelin.usr").string(), true);
  // Without the lock the run would count at once, and the times and the unchanged file below would
  // mean nothing.
  ASSERT_TRUE(other.Held());
  auto start = std::chrono::steady_clock::now();
  ProcessResult result = Run({"jsmith", "/q"});
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.ExitCode, 33);
  EXPECT_EQ(result.Output, "Runtime error 033: file is locked by another run: Korvelin.usr\r\n");
  // The lower bound sits just under ten seconds to allow for timer rounding; the upper one leaves
  // time for starting the program on a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
  EXPECT_LT(waited, std::chrono::seconds(14));
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

// The check is a login: it waits as long as one, and no longer.
TEST_F(HostileFixture, HeldLockMakesTheCheckGiveUpAsTheLoginDoes) {
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  dir.Write("Korvelin.ini", "");
  testing::HeldLock other((dir / "Korvelin.usr").string(), true);
  ASSERT_TRUE(other.Held());
  auto start = std::chrono::steady_clock::now();
  ProcessResult result = Run({"--check", "jsmith"});
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.ExitCode, 33);
  // The check ends with the login's own exit code but quotes its message inside a sentence, so the
  // text is searched for and not compared whole.
  EXPECT_NE(result.Output.find("The login would stop with: Runtime error 033: file is locked by "
                               "another run: Korvelin.usr"),
            std::string::npos)
      << result.Output;
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
  EXPECT_LT(waited, std::chrono::seconds(14));
  EXPECT_EQ(dir.Read("Korvelin.usr"), Record("JSMITH", 1));
}

TEST_F(HostileFixture, SharedLockOfAListingDoesNotBlockALogin) {
  dir.Write("Korvelin.usr", Record("JSMITH", 1));
  dir.Write("Korvelin.ini", "");
  // Passing false takes the lock shared, where the tests above take it exclusively. A listing that
  // waited for it to be released would miss the one-second limit.
  testing::HeldLock reader((dir / "Korvelin.usr").string(), false);
  ASSERT_TRUE(reader.Held());
  EXPECT_EQ(RunQuickly({"/l"}).ExitCode, 0) << "readers share";
}

// Names come from whoever runs the program; on a terminal nothing may steer it.
TEST_F(HostileFixture, TerminalSeesVisibleGlyphsInsteadOfControlBytesFromData) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("a terminal from script(1)");
  // A name that would clear the screen, retitle the window, ring, forge a
  // row with CR LF and erase with DEL.
  dir.Write("Korvelin.usr", Record("\x1b[2J\x1b]0;x\x07", 1) + Record("A\r\nFAKE\x7f", 2));
  // script runs the program on a pseudo-terminal, and its -e option passes on the program's exit
  // code. The UTF-8 locale lets the glyphs be written as such.
  std::string command = "cd '" + dir.Path().string() + "' && LANG=C.UTF-8 script -qec '" +
                        testing::ProgramUnderTest() + " /l' /dev/null < /dev/null > terminal.out";
  ASSERT_EQ(Shell(command), 0);
  std::string shown = dir.Read("terminal.out");
  EXPECT_NE(shown.find("UserName:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2550\u2550\u2550"), std::string::npos) << "\u2550 in UTF-8";
  EXPECT_NE(shown.find("\u2190[2J\u2190]0;x\u2022"), std::string::npos)
      << "ESC as \u2190, BEL as \u2022";
  // CR and LF appear as the glyphs code page 437 has for 0x0D and 0x0A, so the forged row stays on
  // the line of its name.
  EXPECT_NE(shown.find("A\u266A\u25D9FAKE\u2302"), std::string::npos) << "CR, LF and DEL as glyphs";
  // CR and LF are left out here because the program's own line ends contain them; the count of
  // line ends below covers a stray LF.
  for (char control : {'\x1b', '\x07', '\x7f'}) {
    EXPECT_EQ(shown.find(control), std::string::npos) << int(control);
  }
  // The program's own line ends still end the lines: header, rule, two rows.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 4) << shown;

  ProcessResult piped = Run({"/l"});  // a pipe gets the bytes as they are
  EXPECT_NE(piped.Output.find("\x1b[2J\x1b]0;x\x07"), std::string::npos);
  EXPECT_NE(piped.Output.find("A\r\nFAKE\x7f"), std::string::npos);
  EXPECT_NE(piped.Output.find(std::string(23, '\xCD')), std::string::npos);
}

TEST_F(HostileFixture, MessageLinesOnATerminalKeepTheirBellButNotTheDataControls) {
  KORVELIN_SKIP_UNLESS_POSIX_PROGRAM("a terminal from script(1)");
  dir.Write("Korvelin.usr", "");
  // The double quotes let the outer shell run printf, which turns \033 into a real ESC byte. The
  // program then gets two arguments, "bob" and a slash followed by ESC and x.
  std::string command = "cd '" + dir.Path().string() + "' && LANG=C.UTF-8 script -qec \"" +
                        testing::ProgramUnderTest() +
                        " $(printf 'bob /\\033x')\" /dev/null < /dev/null > terminal.out";
  ASSERT_EQ(Shell(command), 10);
  std::string shown = dir.Read("terminal.out");
  // The raw BEL is the program's own and reaches the terminal, while the ESC from the argument is
  // shown as an arrow.
  EXPECT_NE(shown.find("Korvelin Error \u2261\u2261\u2261 \x07Unknown option: \u2190x\r"),
            std::string::npos)
      << shown;
}

}  // namespace
}  // namespace korvelin
