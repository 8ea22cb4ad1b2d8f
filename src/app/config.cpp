#include "app/config.h"

#include <cstdint>

#include "app/filelocation.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/textfile.h"
#include "calendar/calendar.h"
#include "calendar/patterndate.h"
#include "util/text.h"
#include "util/upcase.h"

namespace korvelin {
namespace {

struct ConfigLine {
  TextReader& file;
  std::uint32_t number;  // wide enough that no file's line number wraps
};

[[noreturn]] void ConfigError(const ConfigLine& line) {
  line.file.Close();
  LineText text("Reading ");
  text.Append(State().ConfigFileName).Append("  (Line ").Append(IntToText(line.number)).Append(")");
  Fail(text, ExitCode::ConfigError);
}

std::int32_t ParseConfigDate(const LineText& value, const ConfigLine& line) {
  std::int32_t day = TextToDayNumber(ConfigDatePattern, value);
  if (value.Length() != ConfigDatePattern.size() || day == kInvalidDay) ConfigError(line);
  return day;
}

// -1 is the largest count, 65535; any other number must fit the 16-bit
// count as it is, never wrap into it (65536 would silence the news).
std::uint16_t ParseMaxViews(const LineText& value, const ConfigLine& line) {
  ParsedInteger parsed = TextToNumber(value);
  if (parsed.ErrorPosition != 0) ConfigError(line);
  if (parsed.Value == -1) return 0xFFFF;
  if (parsed.Value < 0 || parsed.Value > 0xFFFF) ConfigError(line);
  return static_cast<std::uint16_t>(parsed.Value);
}

bool ParseOnOff(const LineText& value, const ConfigLine& line) {
  if (value == "ON") return true;
  if (value == "OFF") return false;
  ConfigError(line);
}

// The file name keeps its case as written, so that hosts with case-sensitive
// names find that file first.
void ApplyOption(const LineText& option, const LineText& value, const LineText& asWritten,
                 const ConfigLine& line) {
  RunState& state = State();
  if (option == "NEWSFILE") {
    state.NewsFileName = asWritten;
  } else if (option == "MAXVIEWS") {
    state.MaxViews = ParseMaxViews(value, line);
  } else if (option == "FIRSTDATE") {
    state.FirstDate = ParseConfigDate(value, line);
  } else if (option == "LASTDATE") {
    state.LastDate = ParseConfigDate(value, line);
  } else if (option == "AUTORESET") {
    state.AutoReset = ParseOnOff(value, line);
  } else {
    ConfigError(line);
  }
}

void HandleLine(LineText text, const ConfigLine& line) {
  std::size_t comment = text.View().find(';');
  if (comment != std::string_view::npos) text.Cut(comment);
  if (text.Empty()) return;
  std::size_t equals = text.View().find('=');
  if (equals == std::string_view::npos) ConfigError(line);
  LineText option = UpCaseText(Trim(text.View().substr(0, equals)));
  LineText asWritten = Trim(text.View().substr(equals + 1));
  if (asWritten.Empty()) return;
  ApplyOption(option, UpCaseText(asWritten), asWritten, line);
}

}  // namespace

void ReadConfig() {
  RunState& state = State();
  if (!FindFile(Host(), state.ConfigFileName)) {
    Inform(LineText(state.ConfigFileName).Append(" not found").Append(", using defaults"));
    return;
  }
  TextReader file(state.ConfigFileName);
  ConfigLine line{file, 0};
  while (!file.AtEnd()) {
    LineText text = file.ReadLine();
    ++line.number;
    HandleLine(text, line);
  }
  file.Close();
}

}  // namespace korvelin
