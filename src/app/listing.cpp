#include "app/listing.h"

#include <algorithm>
#include <string>

#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"
#include "util/text.h"

namespace korvelin {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNameWidth = 15;
constexpr std::size_t kViewsWidth = 4;

// The line and its end in one write: a failure ends the run at this line,
// as a failing line end does.
void WriteLine(LineText line) {
  line.Append(kLineEnd);
  WriteTextFailStop(line);
}

// One table row with its line end: the name padded to 15 characters, then
// the views right-aligned in 4 (a wider number in full). Built in place, as
// a listing of a million users is a million of these.
std::string_view Row(const UserRecord& record) {
  static char row[kNameWidth + 5 + kLineEnd.size()];
  std::size_t length = record.Name.Length();
  std::copy_n(record.Name.View().data(), length, row);
  std::fill(row + length, row + kNameWidth, ' ');
  char digits[5];
  std::size_t count = 0;
  unsigned views = record.Views;
  do {
    digits[count++] = static_cast<char>('0' + views % 10);
    views /= 10;
  } while (views != 0);
  std::size_t at = kNameWidth;
  for (std::size_t pad = count; pad < kViewsWidth; ++pad) row[at++] = ' ';
  while (count > 0) row[at++] = digits[--count];
  std::copy(kLineEnd.begin(), kLineEnd.end(), row + at);
  return {row, at + kLineEnd.size()};
}

}  // namespace

void ListUsers() {
  const PathText& fileName = State().UserFileName;
  FileId file = OpenFailStop(fileName, OpenMode::ReadOnly);
  RecordReader reader(file, fileName, true);  // a file locked too long prints no table
  WriteLine(LineText(PadRight("UserName:", kNameWidth)).Append(" Views:"));
  WriteLine(StringOfChar('\xCD', 23));

  while (const unsigned char* bytes = reader.Next()) WriteTextFailStop(Row(DecodeRecord(bytes)));
  CloseFailStop(file, fileName);
}

}  // namespace korvelin
