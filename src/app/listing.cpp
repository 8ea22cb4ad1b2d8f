#include "app/listing.h"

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

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteTextFailStop(kLineEnd);
}

}  // namespace

void ListUsers() {
  const PathText& fileName = State().UserFileName;
  FileId file = OpenFailStop(fileName, OpenMode::ReadOnly);
  RecordReader reader(file, fileName, true);  // a file locked too long prints no table
  WriteLine(LineText(PadRight("UserName:", kNameWidth)).Append(" Views:"));
  WriteLine(StringOfChar('\xCD', 23));

  while (const unsigned char* bytes = reader.Next()) {
    UserRecord record = DecodeRecord(bytes);
    LineText views = IntToText(record.Views);
    LineText row = PadRight(record.Name, kNameWidth);
    row.Append(views.Length() < kViewsWidth ? StringOfChar(' ', kViewsWidth - views.Length())
                                            : LineText())
        .Append(views);
    WriteLine(row);
  }
  CloseFailStop(file, fileName);
}

}  // namespace korvelin
