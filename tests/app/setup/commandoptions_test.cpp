/*
 * Runs command-line tails through the whole program on a fake host and checks the exit code, the
 * exact output and the state left behind. Two tables go through ExpectOutcomes, which gives each
 * tail a fresh FakePlatform, so one case never sees the files or output of another. The tests that
 * look at State() afterwards put Korvelin.usr on the host first and read the state once RunWith
 * has returned.
 */
#include "app/setup/commandoptions.h"

#include <gtest/gtest.h>

#include "core/runstate.h"
#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::ErrorLine;
using testing::FakePlatform;
using testing::LongErrorLine;
using testing::RunWith;
using testing::TestData;

struct OptionCase {
  const char* tail;
  int exitCode;
  std::string output;  // "HELP" and "CONFIG" stand for the two screens
};

// Each tail runs a whole program that ends with its code and output and
// creates no file.
template <std::size_t N>
void ExpectOutcomes(const OptionCase (&cases)[N]) {
  for (const OptionCase& c : cases) {
    FakePlatform host;
    EXPECT_EQ(RunWith(host, c.tail), c.exitCode) << c.tail;
    // Three key words pick a file of test data; other text is compared byte for byte, so ""
    // demands a silent run.
    std::string expected = c.output == "HELP"        ? TestData("help.bin")
                           : c.output == "LONG HELP" ? TestData("help-utf8.txt")
                           : c.output == "CONFIG"    ? TestData("confighelp.bin")
                                                     : c.output;
    EXPECT_EQ(host.Output, expected) << c.tail;
    EXPECT_TRUE(host.Files.empty()) << c.tail << ": nothing may be created";
  }
}

TEST(InterpretCommandLine, HelpScreensAndParameterErrors) {
  // Options act from left to right, and the first that ends the run wins: "/x /?" reports x, but
  // "/? /x" shows the help. In the same way /q silences an unknown option only when it stands
  // before it. The checks for bad combinations wait for the end of the line, so the last /q in
  // "jsmith /r /q" still counts. A second name is reported even after /q.
  const OptionCase cases[] = {
      {"", 10, "HELP"},
      {" \t ", 10, "HELP"},
      {"/?", 10, "HELP"},
      {"jsmith /?", 10, "HELP"},
      {"/q /?", 10, "HELP"},
      {"/? /x", 10, "HELP"},
      {"/x /?", 10, ErrorLine("Unknown option: x")},
      {"/I", 0, "CONFIG"},
      {"-info jsmith", 0, "CONFIG"},
      {"/i /x", 0, "CONFIG"},
      {"/x /i", 10, ErrorLine("Unknown option: x")},
      {"/q /x", 10, ""},
      {"/x /q", 10, ErrorLine("Unknown option: x")},
      {"-Xyz=3", 10, ErrorLine("Unknown option: Xyz")},
      {"/", 10, ErrorLine("Unknown option: ")},
      {"-=5", 10, ErrorLine("Unknown option: ")},
      {"a b", 10, ErrorLine("Too many parameters")},
      {"a b /q", 10, ErrorLine("Too many parameters")},
      {"/q a b", 10, ErrorLine("Too many parameters")},
      {"a b /?", 10, ErrorLine("Too many parameters")},
      {"jsmith /l", 10, ErrorLine("Cannot combine UserName with /R or /L")},
      {"/R jsmith", 10, ErrorLine("Cannot combine UserName with /R or /L")},
      {"jsmith /r /q", 10, ""},
      {"/l /r", 10, ErrorLine("/L & /R  makes not much sense")},
      {"/r /l /q", 10, ""},
      {"/q", 10, ""},
      {"/Quiet", 10, ""},
  };
  ExpectOutcomes(cases);
}

// --help and --version win over the rest of a line of long options, as in
// GNU programs; the help comes in UTF-8 on every output.
TEST(InterpretCommandLine, LongHelpAndVersionWinOverTheRestOfALineOfLongOptions) {
  // Of --help and --version the first one decides. A quoted "--help" is a plain name, so in the
  // --check row it and /q make two names, one too many.
  const OptionCase cases[] = {
      {"--help", 0, "LONG HELP"},
      {" \t--help \t", 0, "LONG HELP"},
      {"--version", 0, "korvelin " KORVELIN_VERSION "\n"},
      {"  --version ", 0, "korvelin " KORVELIN_VERSION "\n"},
      {"--help jsmith", 0, "LONG HELP"},
      {"--forget jsmith --help", 0, "LONG HELP"},
      {"--bogus --help", 0, "LONG HELP"},
      {"--list a b --version", 0, "korvelin " KORVELIN_VERSION "\n"},
      {"--help --version", 0, "LONG HELP"},
      {"--version --help", 0, "korvelin " KORVELIN_VERSION "\n"},
      {"--check \"--help\" /q", 10, LongErrorLine("Too many parameters")},
      {"--HELP", 10, LongErrorLine("Unknown option: --HELP")},
      {"--help=1", 10, LongErrorLine("Unknown option: --help=1")},
      {"--list=x", 10, LongErrorLine("Unknown option: --list=x")},
      {"--versions", 10, LongErrorLine("Unknown option: --versions")},
      {"--info", 10, LongErrorLine("Unknown option: --info")},
      // Anything else is read as always: a prefix, then a name.
      {"jsmith --help", 10, ErrorLine("Unknown option: -help")},
      {"/q --version", 10, ""},
      {"-help", 10, ErrorLine("Unknown option: help")},
      {"-version", 10, ErrorLine("Unknown option: version")},
      {"/? --help", 10, "HELP"},
  };
  ExpectOutcomes(cases);
}

// The quotes keep the first word from starting a line of long options, so the /q behind it is
// still the quiet option.
TEST(InterpretCommandLine, QuotedLongHelpIsAUserName) {
  FakePlatform host;
  host.AddFile("Korvelin.usr");
  EXPECT_EQ(RunWith(host, "\"--help\" /q"), 1);
  EXPECT_EQ(State().UserName.Str(), "--HELP");
  EXPECT_EQ(host.Output, "");
}

TEST(InterpretCommandLine, NoUserNameWithoutListOrReset) {
  FakePlatform host;
  EXPECT_EQ(RunWith(host, "/q /q"), 10);
  EXPECT_EQ(host.Output, "");
}

struct NameCase {
  const char* tail;
  std::string userName;
};

TEST(InterpretCommandLine, UserNameIsUpperCasedCutAndUnquoted) {
  // Twenty letters, a to t, are cut to the fifteen from A to O. The byte \x94 has its own upper
  // case, \x99, while \x82 becomes a plain E. Within single quotes a doubled quote stands for one.
  const NameCase cases[] = {
      {"jsmith", "JSMITH"},
      {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNO"},
      {"j\x82r\x94me", "JER\x99ME"},
      {"\"john smith\"", "JOHN SMITH"},
      {"'o''brien'", "O'BRIEN"},
      {"name=value", "NAME"},
      {"=value", ""},
      {"\"\"", ""},
      {"/q jsmith", "JSMITH"},
  };
  for (const NameCase& c : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.usr");
    RunWith(host, c.tail);
    // An empty name still counts as given: "=value" is cut at its = and leaves "", which differs
    // from a line without a name.
    EXPECT_TRUE(State().UserNameGiven) << c.tail;
    EXPECT_EQ(State().UserName.Str(), c.userName) << c.tail;
  }
}

TEST(InterpretCommandLine, OptionsMatchOnTheirFirstLetterInAnyCase) {
  // One host serves three runs, so the state is checked after each run and before the next.
  FakePlatform host;
  host.AddFile("Korvelin.usr");
  EXPECT_EQ(RunWith(host, "-list"), 0);
  EXPECT_TRUE(State().ListMode);
  EXPECT_EQ(RunWith(host, "/Q -lq"), 0);
  EXPECT_TRUE(State().QuietMode);
  EXPECT_TRUE(State().ListMode);
  EXPECT_EQ(RunWith(host, "-reset"), 0);
  EXPECT_TRUE(State().ResetMode);
}

}  // namespace
}  // namespace korvelin
