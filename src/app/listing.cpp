#include "app/listing.h"

#include <algorithm>
#include <string>

#include "app/guards.h"
#include "app/report.h"
#include "app/runstate.h"
#include "app/userfile.h"
#include "app/userfilelocks.h"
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

// The name field of a row: the name padded to 15 characters. Built in
// place, as a listing of a million users is a million of these.
std::string_view NameField(const UserRecord& record) {
  static char field[kNameWidth];
  std::size_t length = record.Name.Length();
  std::copy_n(record.Name.View().data(), length, field);
  std::fill(field + length, field + kNameWidth, ' ');
  return {field, kNameWidth};
}

// The rest of a row: the views right-aligned in 4 (a wider number in full)
// and the line end.
std::string_view ViewsField(const UserRecord& record) {
  static char field[5 + kLineEnd.size()];
  char digits[5];
  std::size_t count = 0;
  unsigned views = record.Views;
  do {
    digits[count++] = static_cast<char>('0' + views % 10);
    views /= 10;
  } while (views != 0);
  std::size_t at = 0;
  for (std::size_t pad = count; pad < kViewsWidth; ++pad) field[at++] = ' ';
  while (count > 0) field[at++] = digits[--count];
  std::copy(kLineEnd.begin(), kLineEnd.end(), field + at);
  return {field, at + kLineEnd.size()};
}

}  // namespace

namespace {

// Rows go out in batches, as a listing of a million users is a million rows.
// A name of printable ASCII reads the same as program text on every output;
// any other is written on its own as data, so that it cannot steer a terminal.
class RowWriter {
 public:
  void Add(const UserRecord& record) {
    std::string_view name = NameField(record);
    bool plain =
        std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain) {
      batch_ += name;
    } else {
      Send();
      WriteTextFailStop(name, OutputKind::DataField);
    }
    batch_ += ViewsField(record);
    if (batch_.size() >= kBatchBytes) Send();
  }
  void Send() {
    if (!batch_.empty()) WriteTextFailStop(batch_);
    batch_.clear();
  }

 private:
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  std::string batch_;
};

}  // namespace

void ListUsers() {
  const PathText& fileName = State().UserFileName;
  OpenFile file(fileName, OpenMode::ReadOnly, Links::Refuse);
  UserFileOpened(file.Id());
  RecordReader reader(file.Id(), fileName, true);  // a file locked too long prints no table
  WriteLine(LineText(PadRight("UserName:", kNameWidth)).Append(" Views:"));
  WriteLine(StringOfChar('\xCD', 23));

  RowWriter rows;
  while (const unsigned char* bytes = reader.Next()) {
    rows.Add(DecodeRecord(bytes));
    // Rows read go out before the next read, which may end the run.
    if (reader.BlockDone()) rows.Send();
  }
  rows.Send();
  file.Close();
  FlushOutputFailStop();
}

}  // namespace korvelin
