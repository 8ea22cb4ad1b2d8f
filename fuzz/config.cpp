// Configuration files, read by a whole login run for jsmith on the fake host
// with an empty user file. Checked: the exit code, what the run left in the
// user file, that a reported line exists and holds something, that the lines
// before it pass on their own, that the same settings written with other line
// ends, letter case and indentation read the same, and that /Q changes nothing
// but the output.
//
// Input: the bytes of Korvelin.ini.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzcheck.h"
#include "support/fakeplatform.h"

namespace {

using korvelin::fuzz::Check;
using korvelin::testing::FakePlatform;

constexpr std::size_t kRecordSize = 18;
constexpr std::size_t kLineCapacity = 255;
constexpr std::string_view kErrorLead =
    "Korvelin Error \xF0\xF0\xF0 \aReading Korvelin.ini  (Line ";
constexpr std::string_view kRuntimeError = "Runtime error ";

struct Outcome {
  int Code;
  std::string Users;
  std::string Output;
};

Outcome Login(std::string_view ini, const std::string& tail) {
  FakePlatform host;
  host.AddFile("Korvelin.ini", std::string(ini));
  host.AddFile("Korvelin.usr");
  // Newer than the others, so that AutoReset with NewsFile = news.txt empties the file.
  host.AddFile("news.txt");
  const std::int64_t dayLater = host.Clock + 86'400'000'000'000;
  host.Files["news.txt"].Time = {dayLater, dayLater};
  int code = korvelin::testing::RunWith(host, tail);
  return {code, host.Bytes("Korvelin.usr"), host.Output};
}

bool IsIoError(int code) {
  switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 33:
    case 100:
    case 101:
    case 103:
    case 150:
    case 162:
      return true;
    default:
      return false;
  }
}

struct Line {
  std::size_t Start;
  std::string_view Text;
};

// Lines as the file format defines them: up to a Ctrl-Z, each ended by
// CR LF, LF or CR.
std::vector<Line> SplitLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    lines.push_back({start, bytes.substr(start, i - start)});
    if (i < bytes.size()) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      ++i;
    }
  }
  return lines;
}

// The line number the message names; 0 when there is no such message. The
// message starts a line: the same words inside a line are data the run
// echoed (a news file's name, say).
std::size_t ReportedLine(const std::string& output) {
  std::size_t at = 0;
  if (!output.starts_with(kErrorLead)) {
    at = output.find("\n" + std::string(kErrorLead));
    if (at == std::string::npos) return 0;
    ++at;  // past the line end
  }
  const char* first = output.data() + at + kErrorLead.size();
  const char* last = output.data() + output.size();
  std::size_t number = 0;
  auto [end, error] = std::from_chars(first, last, number);
  Check(error == std::errc() && end < last && *end == ')', "a malformed line number");
  return number;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same file in other words: LF line ends, nothing after a Ctrl-Z, and
// every line that holds more than a comment indented and upper-cased.
std::string Restated(const std::vector<Line>& lines) {
  constexpr std::string_view kIndent = " \t";
  std::string file;
  for (const Line& line : lines) {
    std::string_view text = line.Text;
    const bool setting = !text.substr(0, text.find(';')).empty();
    if (setting && text.size() + kIndent.size() <= kLineCapacity) {
      file += kIndent;
      for (char c : text) file += AsciiUpper(c);
    } else {
      file += text;
    }
    file += '\n';
  }
  return file;
}

void CheckUsers(const Outcome& run) {
  const std::string& users = run.Users;
  Check(users.size() % kRecordSize == 0, "the user file holds a fragment of a record");
  Check(users.size() <= kRecordSize, "one run added more than one record");
  if (users.size() == kRecordSize) {
    const std::string expected0 = std::string("\x06JSMITH") + std::string(9, '\0') + '\0' + '\0';
    std::string expected1 = expected0;
    expected1[16] = '\x01';
    Check(users == expected0 || users == expected1, "the record written is not JSMITH's");
    // MaxViews = 0 still counts the user, at 0 views.
    Check((run.Code == 1) == (users == expected1), "exit 1 without one view counted");
    Check(run.Code == 0 || run.Code == 1, "a record written on a run that failed");
  } else {
    Check(run.Code != 1, "exit 1 without a record");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view ini(reinterpret_cast<const char*>(data), size);
  const Outcome loud = Login(ini, "jsmith");
  Check(
      loud.Code == 0 || loud.Code == 1 || loud.Code == 2 || loud.Code == 11 || IsIoError(loud.Code),
      "an exit code a login run cannot end with");
  CheckUsers(loud);
  if (loud.Code == 2) {
    Check(loud.Output.find("NewsFile: ") != std::string::npos,
          "exit 2 without the news file message");
  }

  const std::size_t reported = ReportedLine(loud.Output);
  Check((loud.Code == 11) == (reported != 0), "exit 11 and the line message do not go together");
  if (loud.Code == 11) {
    const std::vector<Line> lines = SplitLines(ini);
    Check(reported >= 1 && reported <= lines.size(), "the reported line is not in the file");
    std::string_view text = lines[reported - 1].Text.substr(0, kLineCapacity);
    text = text.substr(0, text.find(';'));
    Check(!text.empty(), "an empty line or a comment was reported as an error");
    // The lines before the reported one were accepted, so they are accepted alone.
    const Outcome before = Login(ini.substr(0, lines[reported - 1].Start), "jsmith");
    Check(before.Code != 11, "the lines before a reported line fail on their own");
  }

  // A byte-order mark counts only at the very start, so it stays there.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = ini.starts_with(kBom);
  const std::string body(bom ? ini.substr(kBom.size()) : ini);
  const Outcome restated =
      Login((bom ? std::string(kBom) : std::string()) + Restated(SplitLines(body)), "jsmith");
  Check(restated.Code == loud.Code && restated.Users == loud.Users,
        "line ends, letter case or indentation changed the outcome");
  Check(ReportedLine(restated.Output) == reported, "line ends or indentation moved the error line");

  const Outcome quiet = Login(ini, "jsmith /q");
  Check(quiet.Code == loud.Code, "/Q changes the exit code");
  Check(quiet.Users == loud.Users, "/Q changes the user file");
  Check(quiet.Output.empty() || quiet.Output.starts_with(kRuntimeError),
        "/Q printed a message line");
  return 0;
}
