/*
 * Loads the settings file into the shared run state, one "Option = Value" line at a time.
 * ReadLines is the common path: it passes each line to HandleLine, which splits it and hands the
 * parts to ApplyOption to convert and store. A line that cannot be used throws BadLine back to
 * ReadLines, where the report pointer decides what follows. Under ReadConfig it is null and the
 * run ends; under CheckConfig it collects the mistake and reading goes on.
 */
#include "app/setup/config.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/setup/filelocation.h"
#include "app/setup/textfile.h"
#include "calendar/calendar.h"
#include "calendar/patterndate.h"
#include "core/report.h"
#include "core/runstate.h"
#include "util/text.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

struct ConfigLine {
  TextReader& file;
  std::uint32_t number;  // wide enough that no file's line number wraps
};

// A line the run cannot use, and why.
struct BadLine {
  std::string Reason;
};

// Set while a check reads the file: a bad line is reported there and passed
// over instead of ending the run.
ConfigReport* report = nullptr;

// Throws instead of ending the run, because only ReadLines knows whether a check is under way. The
// line number is added there too, so the line passed in is not read here.
[[noreturn]] void ConfigError(const ConfigLine&, std::string reason) {
  throw BadLine{std::move(reason)};
}

// Spelled as suggestions show them. ApplyOption compares against upper-case literals of its own,
// so a new setting has to be added in both places.
constexpr std::string_view kSettings[] = {"NewsFile", "MaxViews", "FirstDate", "LastDate",
                                          "AutoReset"};

// Edits (insertions, deletions, changes) from one name to another, ignoring
// ASCII case.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit table is enough: after round i, row[j] is the distance from the first i
  // characters of a to the first j of b. Before the first round that is j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which the inner loop has already overwritten by the
    // time it is needed for a change or a match.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      bool same = UpCase(a[i - 1]) == UpCase(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string UnknownSetting(std::string_view name) {
  std::string reason = "no such setting";
  std::string_view nearest;
  std::size_t best = 3;  // more edits than this suggest nothing
  for (std::string_view known : kSettings) {
    std::size_t d = Distance(name, known);
    // Strictly less, so a tie keeps the earlier name. FISTDATE is one edit from FirstDate and two
    // from LastDate, and FirstDate is suggested.
    if (d < best) {
      best = d;
      nearest = known;
    }
  }
  if (!nearest.empty()) reason.append("; did you mean ").append(nearest).append("?");
  return reason;
}

std::int32_t ParseConfigDate(const LineText& value, const ConfigLine& line) {
  std::int32_t day = TextToDayNumber(ConfigDatePattern, value);
  if (value.Length() != ConfigDatePattern.size() || day == kInvalidDay) {
    // The length is compared first, so that the two dashes are looked up only in a value long
    // enough to have them. A value of the right shape that was refused is told apart from one that
    // is no date at all.
    bool shaped = value.Length() == ConfigDatePattern.size() && value[4] == '-' && value[7] == '-';
    ConfigError(line, shaped ? "no such day (years 1600 to 3999)"
                             : "not a date: write it as YYYY-MM-DD, such as 2027-01-31");
  }
  return day;
}

// -1 is the largest count, 65535; any other number must fit the 16-bit
// count as it is, never wrap into it (65536 would silence the news).
std::uint16_t ParseMaxViews(const LineText& value, const ConfigLine& line) {
  ParsedInteger parsed = TextToNumber(value);
  if (parsed.ErrorPosition != 0) ConfigError(line, "not a whole number");
  // Has to come before the range test, which refuses negative numbers.
  if (parsed.Value == -1) return 0xFFFF;
  if (parsed.Value < 0 || parsed.Value > 0xFFFF) {
    ConfigError(line, "out of range: 0 to 65535, or -1 for the most");
  }
  return static_cast<std::uint16_t>(parsed.Value);
}

bool ParseOnOff(const LineText& value, const ConfigLine& line) {
  // HandleLine has upper-cased the value, so On, on and ON all match.
  if (value == "ON") return true;
  if (value == "OFF") return false;
  ConfigError(line, "neither On nor Off");
}

// The file name keeps its case as written, so that hosts with case-sensitive
// names find that file first.
void ApplyOption(const LineText& option, const LineText& value, const LineText& asWritten,
                 const ConfigLine& line) {
  // Each value is parsed before it is assigned, so a refused one leaves the setting as it was.
  // When a setting occurs twice, the later usable line wins.
  RunState& state = State();
  std::string_view setting;
  if (option == "NEWSFILE") {
    state.NewsFileName = asWritten;
    setting = "NewsFile";
  } else if (option == "MAXVIEWS") {
    state.MaxViews = ParseMaxViews(value, line);
    setting = "MaxViews";
  } else if (option == "FIRSTDATE") {
    state.FirstDate = ParseConfigDate(value, line);
    setting = "FirstDate";
  } else if (option == "LASTDATE") {
    state.LastDate = ParseConfigDate(value, line);
    setting = "LastDate";
  } else if (option == "AUTORESET") {
    state.AutoReset = ParseOnOff(value, line);
    setting = "AutoReset";
  } else {
    ConfigError(line, UnknownSetting(option.View()));
  }
  // Reached only once the value has been accepted, so SetAt names the line whose value is in
  // force.
  if (report != nullptr) report->SetAt[std::string(setting)] = line.number;
}

// Takes its own copy of the text: the cut at the semicolon must not shorten the line that
// ReadLines reports. "MaxViews = 3 ; few" becomes option MAXVIEWS with value 3.
void HandleLine(LineText text, const ConfigLine& line) {
  std::size_t comment = text.View().find(';');
  if (comment != std::string_view::npos) text.Cut(comment);
  if (text.Empty()) return;
  std::size_t equals = text.View().find('=');
  if (equals == std::string_view::npos) ConfigError(line, "no = in the line");
  LineText option = UpCaseText(Trim(text.View().substr(0, equals)));
  LineText asWritten = Trim(text.View().substr(equals + 1));
  // An empty value changes nothing, and the option's name is not looked at either.
  if (asWritten.Empty()) return;
  ApplyOption(option, UpCaseText(asWritten), asWritten, line);
}

void ReadLines() {
  TextReader file(State().ConfigFileName);
  ConfigLine line{file, 0};
  while (!file.AtEnd()) {
    LineText text = file.ReadLine();
    // Counted before the line is handled, so that the first line is reported as 1.
    ++line.number;
    try {
      HandleLine(text, line);
    } catch (const BadLine& bad) {
      if (report == nullptr) {
        file.Close();
        LineText message("Reading ");
        message.Append(State().ConfigFileName).Append("  (Line ").Append(IntToText(line.number));
        Fail(message.Append(")"), ExitCode::ConfigError);
      }
      report->Errors.push_back({line.number, std::string(text.View()), bad.Reason});
    }
  }
  // Needed even if the open failed: the loop then reads nothing, and Close leaves the failure
  // pending in the run state.
  file.Close();
}

}  // namespace

void ReadConfig() {
  RunState& state = State();
  if (!FindFile(Host(), state.ConfigFileName)) {
    Inform(LineText(state.ConfigFileName).Append(" not found").Append(", using defaults"));
    return;
  }
  ReadLines();
}

ConfigReport CheckConfig() {
  ConfigReport found;
  found.Found = FindFile(Host(), State().ConfigFileName);
  if (!found.Found) return found;
  report = &found;
  // An error that was pending before the check began is not this file's doing and must stay where
  // it is.
  bool pendingBefore = !State().Pending.Ok();
  try {
    ReadLines();
  } catch (...) {
    // report points at a local object, so it is cleared on this way out as well as on the normal
    // one.
    report = nullptr;
    throw;
  }
  report = nullptr;
  if (!pendingBefore && !State().Pending.Ok() && State().Pending.File() == State().ConfigFileName) {
    // Moves the error into the report and clears it from the run state, so that the check can go
    // on to other files.
    found.Unread = std::exchange(State().Pending, IoStatus{});
  }
  return found;
}

}  // namespace korvelin
