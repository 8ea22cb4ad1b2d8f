// The Windows build as a logon script runs it: named by a DOS path, finding
// its files beside itself or on a DOS PATH, writing to a console or a pipe,
// and called from the logon-script sample by Wine's cmd.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/binaryfixture.h"
#include "support/messages.h"

#define KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM()                                           \
  if (::korvelin::testing::ProgramRunsOnPosix()) {                                       \
    GTEST_SKIP() << "needs the Windows program (the windows preset runs it under Wine)"; \
  }

namespace korvelin {
namespace {

using testing::ProcessResult;
using testing::Record;
using testing::Shell;

namespace fs = std::filesystem;

// A Unix path as Wine's Z: drive shows it.
std::string DosPath(const fs::path& path) {
  std::string dos = "Z:" + fs::absolute(path).string();
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Terminal output with the console's cursor and title sequences taken out:
// what the screen shows, except that blanks may have become cursor moves.
std::string Screen(const std::string& terminal) {
  std::string shown;
  for (std::size_t i = 0; i < terminal.size(); ++i) {
    if (terminal[i] == '\x1b' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
      i += 2;
      while (i < terminal.size() && !(terminal[i] >= 0x40 && terminal[i] <= 0x7E)) ++i;
    } else if (terminal[i] == '\x1b' && i + 1 < terminal.size() && terminal[i + 1] == ']') {
      while (i < terminal.size() && terminal[i] != '\x07') ++i;
    } else if (terminal[i] != '\r') {
      shown += terminal[i];
    }
  }
  return shown;
}

struct WindowsFixture : testing::BinaryFixture {};

TEST_F(WindowsFixture, FilesBesideTheProgramAreFoundThroughItsDosPath) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  // As from \\server\NETLOGON: the program and its files in one directory,
  // the run in another, the program named in capitals.
  fs::path program = InstallProgram("NETLOGON");
  dir.Write("NETLOGON/Korvelin.ini", "MaxViews = 1\r\n");
  dir.Write("NETLOGON/Korvelin.usr", "");
  fs::create_directories(dir / "work");
  options.WorkingDirectory = dir / "work";
  options.Program = Upper(DosPath(program));

  ProcessResult first = Run({"jsmith"});
  EXPECT_EQ(first.ExitCode, 1);
  EXPECT_EQ(first.Output, "") << "both files found, nothing to report";
  EXPECT_EQ(Run({"jsmith"}).ExitCode, 0) << "MaxViews = 1 from the Korvelin.ini beside it";
  EXPECT_EQ(dir.Read("NETLOGON/Korvelin.usr"), Record("JSMITH", 1));
  EXPECT_FALSE(fs::exists(dir / "work/Korvelin.usr"));
}

TEST_F(WindowsFixture, PathEntriesAreDosDirectoriesSeparatedBySemicolons) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  fs::create_directories(dir / "work");
  dir.Write("pathdir/Korvelin.usr", "");
  dir.Write("pathdir/Korvelin.ini", "Bogus\r\n");
  options.WorkingDirectory = dir / "work";
  // An empty entry, a missing drive and a trailing backslash, ahead of
  // what Wine puts on PATH itself.
  options.Env["WINEPATH"] = "Q:\\nowhere;;" + DosPath(dir / "pathdir") + "\\";

  ProcessResult result = Run({"jsmith"});
  EXPECT_EQ(result.ExitCode, 11);
  std::string found = DosPath(dir / "pathdir") + "\\Korvelin.ini";  // one backslash
  EXPECT_EQ(result.Output, testing::ErrorLine("Reading " + found + "  (Line 1)"));
  EXPECT_FALSE(fs::exists(dir / "work/Korvelin.usr"));
}

// A console gets the text as Unicode (WriteConsoleW), a pipe the code page
// 437 bytes; in both, data is data. script(1) gives Wine a terminal, and
// Wine makes a console of it.
TEST_F(WindowsFixture, ConsoleGetsUnicodeAndAPipeTheBytes) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  dir.Write("Korvelin.usr", Record("A\x01Z", 1) + Record("J\x82R\x93ME", 2));

  ProcessResult piped = Run({"/l"});
  EXPECT_EQ(piped.ExitCode, 0);
  EXPECT_NE(piped.Output.find(std::string(23, '\xCD')), std::string::npos) << "box rule in 437";
  EXPECT_NE(piped.Output.find("A\x01Z"), std::string::npos);
  EXPECT_NE(piped.Output.find("J\x82R\x93ME"), std::string::npos);

  std::string launcher;
  for (const std::string& word : testing::Launcher()) launcher += "'" + word + "' ";
  std::string command = "cd '" + dir.Path().string() + "' && script -qec \"" + launcher + "'" +
                        testing::ProgramUnderTest() + "' /l\" /dev/null < /dev/null > console.out";
  ASSERT_EQ(Shell(command), 0);
  std::string shown = Screen(dir.Read("console.out"));
  EXPECT_NE(shown.find("UserName:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2550\u2550\u2550\u2550\u2550"), std::string::npos) << shown;
  EXPECT_NE(shown.find("A\u263AZ"), std::string::npos) << "a control byte of data as its glyph";
  EXPECT_NE(shown.find("J\u00E9R\u00F4ME"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x01'), std::string::npos);
  EXPECT_EQ(shown.find('\xCD'), std::string::npos) << "no code page 437 byte on the console";
}

// The logon-script sample, run by Wine's cmd as a logon would run it.
struct LogonScriptFixture : WindowsFixture {
  fs::path share = dir / "share";

  LogonScriptFixture() {
    fs::create_directories(share);
    fs::copy_file(testing::ProgramUnderTest(), share / "korvelin.exe");
    dir.Write("share/Korvelin.usr", "");
    dir.Write("share/Korvelin.ini", "MaxViews = 2\r\n");
    dir.Write("share/Korvelin.txt", "NEWS OF THE DAY\r\n");
    options.Program = "cmd";
  }
  // The sample with its shared directory set to one of ours, showing the
  // news in its console (the window has tests/windows/logon-window.sh).
  std::string Sample(const fs::path& directory, const std::string& show = "console") {
    std::ifstream in(std::string(KORVELIN_TEST_DATA) + "/../../examples/logon.cmd",
                     std::ios::binary);
    std::ostringstream sample;
    sample << in.rdbuf();
    std::string script = sample.str();
    Replace(script, "set \"KORVELIN_DIR=\\\\server\\korvelin\"\r\n",
            "set \"KORVELIN_DIR=" + DosPath(directory) + "\"\r\n");
    Replace(script, "set \"KORVELIN_SHOW=window\"\r\n", "set \"KORVELIN_SHOW=" + show + "\"\r\n");
    return script;
  }
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "the sample has " << from;
    text.replace(at, from.size(), to);
  }
  // A logon of the user, running the script as the system runs it: cmd /c.
  ProcessResult Logon(const std::string& user, const std::string& script = "logon.cmd") {
    // Wine sets USERNAME to the Unix user; a logon has the user's own.
    dir.Write("login.cmd", "@set USERNAME=" + user + "\r\n@call " + script + "\r\n");
    return Run({"/c", "login.cmd"});
  }
  ProcessResult Logon(const std::string& user, const fs::path& directory) {
    dir.Write("logon.cmd", Sample(directory));
    return Logon(user);
  }
};

TEST_F(LogonScriptFixture, ShowsTheNewsTwiceThenNoMore) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  EXPECT_EQ(Logon("jsmith", share).Output, "NEWS OF THE DAY\r\n");
  EXPECT_EQ(Logon("jsmith", share).Output, "NEWS OF THE DAY\r\n");
  EXPECT_EQ(Logon("jsmith", share).Output, "");
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), Record("JSMITH", 2));
}

// The program and its Korvelin.ini on NETLOGON beside the script, called as
// "%~dp0korvelin.exe" (the variant in docs/windows.md); Korvelin.usr on the share.
TEST_F(LogonScriptFixture, TheProgramMayStandBesideTheScript) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  fs::remove(share / "korvelin.exe");
  fs::remove(share / "Korvelin.ini");
  fs::create_directories(dir / "NETLOGON");
  fs::copy_file(testing::ProgramUnderTest(), dir / "NETLOGON/korvelin.exe");
  dir.Write("NETLOGON/Korvelin.ini", "MaxViews = 1\r\n");
  std::string script = Sample(share);
  Replace(script, "where /q korvelin.exe\r\nif errorlevel 1 goto done\r\n", "");
  Replace(script, "korvelin.exe /Q", "\"%~dp0korvelin.exe\" /Q");
  dir.Write("NETLOGON/logon.cmd", script);
  std::string path = DosPath(dir / "NETLOGON/logon.cmd");
  EXPECT_EQ(Logon("jsmith", path).Output, "NEWS OF THE DAY\r\n");
  EXPECT_EQ(Logon("jsmith", path).Output, "") << "MaxViews = 1 from NETLOGON";
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), Record("JSMITH", 1));
}

// "if errorlevel 1" holds for every code from 1 up: an error (11 here)
// must be caught by the test for 2 and above before it, or the news shows.
TEST_F(LogonScriptFixture, AnErrorCodeIsNeverTakenForShowTheNews) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  dir.Write("share/Korvelin.ini", "MaxViews = many\r\n");
  EXPECT_EQ(Logon("jsmith", share).Output, "");
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), "") << "the run ended before counting";
}

// What the program says on an error goes to the event log, never to the
// user's screen: a runtime error line (100, a fragment at the end of the
// user file), and for a mistake in Korvelin.ini the check's reason.
TEST_F(LogonScriptFixture, ErrorsAreLoggedAndNeverShown) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  // Stands in for eventcreate, which cmd finds in the current directory
  // first: keeps its arguments.
  dir.Write("share/eventcreate.cmd", "@echo %*>>\"%~dp0events.txt\"\r\n");
  dir.Write("share/Korvelin.usr", "ABCDE");
  EXPECT_EQ(Logon("jsmith", share).Output, "");
  std::string events = dir.Read("share/events.txt");
  EXPECT_NE(events.find("korvelin exit code 100 for jsmith: Runtime error 100: disk read error: "
                        "Korvelin.usr"),
            std::string::npos)
      << events;
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), "ABCDE");

  dir.Write("share/Korvelin.usr", "");
  dir.Write("share/Korvelin.ini", "MaxVeiws = 2\r\n");
  EXPECT_EQ(Logon("jsmith", share).Output, "");
  events = dir.Read("share/events.txt");
  EXPECT_NE(events.find("korvelin exit code 11 for jsmith:   line 1: 'MaxVeiws = 2': no such "
                        "setting; did you mean MaxViews?"),
            std::string::npos)
      << events;
}

// The window with no display to show on (as here, in a Wine session started
// without one): the logon ends, prints nothing, and counts. Without the
// window's script beside the sample, the news goes to the console instead,
// and the event log has a line.
TEST_F(LogonScriptFixture, TheWindowNeverHoldsUpOrBreaksTheLogon) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  dir.Write("share/eventcreate.cmd", "@echo %*>>\"%~dp0events.txt\"\r\n");
  std::ifstream in(std::string(KORVELIN_TEST_DATA) + "/../../examples/logon-window.js",
                   std::ios::binary);
  std::ostringstream window;
  window << in.rdbuf();
  dir.Write("logon-window.js", window.str());
  dir.Write("logon.cmd", Sample(share, "window"));
  EXPECT_EQ(Logon("jsmith").Output, "");
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), Record("JSMITH", 1));
  EXPECT_FALSE(fs::exists(dir / "share/events.txt")) << dir.Read("share/events.txt");

  fs::remove(dir / "logon-window.js");
  EXPECT_EQ(Logon("jsmith").Output, "NEWS OF THE DAY\r\n");
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), Record("JSMITH", 2));
  EXPECT_NE(dir.Read("share/events.txt").find("no news window for jsmith"), std::string::npos)
      << dir.Read("share/events.txt");
}

TEST_F(LogonScriptFixture, AnUnreachableDirectoryLeavesTheLogonAsItWas) {
  KORVELIN_SKIP_UNLESS_WINDOWS_PROGRAM();
  ProcessResult result = Logon("jsmith", dir / "gone");
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(dir.Read("share/Korvelin.usr"), "");
  EXPECT_FALSE(fs::exists(dir / "Korvelin.usr")) << "nothing created where the logon stood";
}

}  // namespace
}  // namespace korvelin
