#include "app/criteria.h"

#include <cstdint>

#include "app/filelocation.h"
#include "app/guards.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"
#include "calendar/calendar.h"

namespace korvelin {
namespace {

struct Moment {
  std::int32_t Day;
  std::int32_t Second;
};

Moment Unpack(PackedDateTime stamp) {
  auto year = static_cast<std::int16_t>((stamp.Date >> 9) + 1980);
  auto month = static_cast<std::int16_t>((stamp.Date >> 5) & 0x0F);
  auto day = static_cast<std::int16_t>(stamp.Date & 0x1F);
  auto hour = static_cast<std::uint8_t>(stamp.Time >> 11);
  auto minute = static_cast<std::uint8_t>((stamp.Time >> 5) & 0x3F);
  auto second = static_cast<std::uint8_t>((stamp.Time & 0x1F) * 2);
  return {DayNumber(day, month, year), SecondsOfDay(hour, minute, second)};
}

// The modification moment of a file, opened read-only just to ask.
Moment ModifiedAt(std::string_view name, Links links) {
  OpenFile file(name, OpenMode::ReadOnly, links);
  PackedDateTime stamp = Host().FileTime(file.Id());
  file.Close();
  return Unpack(stamp);
}

void EmptyUserFile() {
  RunState& state = State();
  OpenFile file = OpenUserFileForChange();
  {
    SignalHold hold;
    TruncateFailStop(file.Id(), state.UserFileName);
    file.Close();
  }
  state.DataFileMode = OpenMode::ReadOnly;
}

}  // namespace

bool InsideWindow() {
  std::int32_t today = DayNumber(Host().Today());
  return !(today > State().LastDate || today < State().FirstDate);
}

void ResetIfNewsChanged() {
  RunState& state = State();
  if (!FindFile(Host(), state.NewsFileName)) {
    LineText text("NewsFile: ");
    Fail(text.Append(state.NewsFileName).Append(" not found"), ExitCode::NewsFileMissing);
  }
  Moment news = ModifiedAt(state.NewsFileName, Links::Follow);
  Moment users = ModifiedAt(state.UserFileName, Links::Refuse);
  if (news.Day > users.Day || (news.Day == users.Day && news.Second > users.Second)) {
    EmptyUserFile();
  }
}

}  // namespace korvelin
