/*
 * Prints the help screens, the banner and the version, and ends the run after each. ShowScreen
 * does the work for the three functions that show a screen: it joins the rows and the banner into
 * one string, writes it in a single call and ends with the exit code it was given. Text is kept in
 * UTF-8 and converted on the way out, while the banner is built in code page 437 and converted
 * back for the Unicode form.
 */
#include "app/setup/helpscreens.h"

#include <string>

#include "core/report.h"
#include "core/runstate.h"
#include "util/encoding.h"
#include "util/text.h"

namespace korvelin {
namespace {

// Written here in UTF-8 for the reader; printed as code page 437.
constexpr const char* kHelpLines[] = {
    "╒═════════════════════════════════ KORVELIN ═════════════════════════════════╕",
    "│ Korvelin   [UserName]  [Options]                                           │",
    "│ ════════                                                                   │",
    "│  Execute at login with only the UserName parameter.                        │",
    "│  Errorlevel 1:  Show user the news message.                                │",
    "│                                                                            │",
    "│  Korvelin.ini:  Criteria defining when to show user the news message.      │",
    "│  Korvelin.usr:  UserDataFile  (Username, Number of times news shown),      │",
    "│                 File must exist  +  User needs RFW right in directory.     │",
    "│  Files needed are searched in Current, Program and Path directories.       │",
    "├────────────────────────────────────────────────────────────────────────────┤",
    "│ Options:                                                                   │",
    "│  /?  Display this help text           /I  Help about Korvelin.ini options  │",
    "│  /L  List data in Korvelin.usr        /Q  Quiet, No screen output          │",
    "│  /R  Reset: Create new UserDataFile in Current Directory.                  │",
    "├────────────────────────────────────────────────────────────────────────────┤",
    "│ ErrorLevels                                                                │",
    "│   1: View the News to User             2: NewsFile not found               │",
    "│  10: Parameter Error                  11: Korvelin.ini option error        │",
    "│  12: Unable to create UserDataFile                                         │",
    "╘════════════════════════════════════════════════════════════════════════════╛",
};

// The row count is taken from the array, so rows can be added freely. Each is printed as it
// stands, without padding or cutting, so a new row must be drawn to the full width of the frame.
// The empty string gives a row with nothing but the leading space.
constexpr const char* kConfigHelpLines[] = {
    "╒═════════════════════════════════ KORVELIN ═════════════════════════════════╕",
    "│ Korvelin.ini:   Text file with criteria for showing the news message.      │",
    "│ ═════════════                                                              │",
    "│ Format of lines:  Option = Value   ; Comment.                              │",
    "│ Spaces and tabs around the Option or Value are ignored.                    │",
    "├────────────────────────┬────────────────────────────────────┬──────────────┤",
    "│ OPTION:     VALUE:     │ MEANING:                           │ DEFAULT:     │",
    "│ MaxViews  = integer    │ Number of times to view            │ 2            │",
    "│ FirstDate = yyyy-mm-dd │ View from  date                    │ Today        │",
    "│ LastDate  = yyyy-mm-dd │ View until date                    │ Eternity     │",
    "│ AutoReset = On/Off     │ Korvelin.usr older NewsFile: Reset │ Off          │",
    "│ NewsFile  = Filename   │ Newsfilename   (when AutoReset=On) │ Korvelin.txt │",
    "├────────────────────────┴────────────────────────────────────┴──────────────┤",
    "│ Reset:  Number of times shown is set to zero for all users.                │",
    "╞════════════════════════════════════════════════════════════════════════════╡",
    "",
    "│ Korvelin is free software, published under the MIT License.                │",
    "│ Copyright (c) 2026 The Korvelin developers.                                │",
    "│ See the LICENSE file that comes with the program for the terms.            │",
    "│ Provided as is, without warranty of any kind.                              │",
    "╘════════════════════════════════════════════════════════════════════════════╛",
};

// Joined with the version by the compiler, which works only while KORVELIN_VERSION is a string
// literal.
constexpr std::string_view kBannerTitle = "≡≡≡  Korvelin  ≡≡≡  Version " KORVELIN_VERSION;
// Appended to the banner without conversion, so it must stay plain ASCII, which has the same bytes
// in UTF-8 and code page 437.
constexpr std::string_view kMakerNotice = "Korvelin developers, MIT License, 2026";
constexpr std::size_t kScreenWidth = 78;

// In code page 437 with CR LF, as the DOS tool printed it; for --help in
// UTF-8 with LF, on pipes as on terminals, as GNU programs print theirs.
template <std::size_t N>
[[noreturn]] void ShowScreen(const char* const (&lines)[N], int exitCode, bool unicode = false) {
  // Chosen once and used for the whole screen, so that the line ends and the character set change
  // together.
  std::string_view lineEnd = unicode ? "\n" : "\r\n";
  std::string screen;
  for (const char* line : lines) {
    // The line end goes before each row, so the frame starts on a fresh line even if the cursor
    // stood in the middle of one.
    screen += lineEnd;
    screen += ' ';
    screen += unicode ? std::string(line) : Cp437FromUtf8(line);
  }
  screen += lineEnd;
  screen += ' ';
  LineText banner = VersionBanner();
  // VersionBanner returns code page 437 bytes, the reverse of the rows above: here it is the
  // Unicode form that needs converting.
  screen += unicode ? EncodeUtf8(DecodeCp437(banner.View())) : std::string(banner.View());
  screen += lineEnd;
  // The output kind must agree with the encoding chosen above, since the string itself does not
  // show which one it holds.
  WriteText(screen, unicode ? OutputKind::Unicode : OutputKind::Program);
  // Does not return, which is what lets ShowScreen and its callers be declared noreturn.
  EndRun(exitCode);
}

}  // namespace

LineText VersionBanner() {
  // Converted before centring, so that one byte is one column. In UTF-8 each ≡ takes three bytes,
  // and the six of them would make the title look twelve columns wider than it is.
  std::string banner = Cp437FromUtf8(kBannerTitle);
  banner += "  ";
  banner += kMakerNotice;
  return Centre(banner, kScreenWidth);
}

// Ends with the parameter error code because an empty command line also leads here, and a login
// script that forgot the user name must not see success.
void ShowHelp() {
  ShowScreen(kHelpLines, ExitCode::ParameterError);
}

void ShowConfigHelp() {
  ShowScreen(kConfigHelpLines, ExitCode::Nothing);
}

// Shows the same rows as ShowHelp, so a change to kHelpLines appears in both; the encoding, the
// line ends and the exit code differ.
void ShowHelpAsked() {
  ShowScreen(kHelpLines, ExitCode::Nothing, true);
}

// Bypasses ShowScreen, so that neither the leading blank line nor the banner gets into the output.
void ShowVersion() {
  // One line ending in LF alone, as scripts reading a version expect.
  WriteText("korvelin " KORVELIN_VERSION "\n");
  EndRun(ExitCode::Nothing);
}

}  // namespace korvelin
