#include "app/tasks/listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/failstop.h"
#include "core/resources.h"
#include "core/runstate.h"
#include "userfile/recordreader.h"
#include "userfile/userfilelocks.h"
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

// The end of a row for every count below 10,000: the views right-aligned
// in 4 and the line end, in 8 bytes so that one store writes them (the two
// after the line end are overwritten by the next row). A listing of a
// million users formats a million of them.
struct ViewsTable {
  ViewsTable() {
    for (unsigned views = 0; views < kEntries; ++views) {
      char* field = Fields[views];
      unsigned rest = views;
      for (int at = 3; at >= 0; --at) {
        field[at] = rest == 0 && at < 3 ? ' ' : static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      std::copy(kLineEnd.begin(), kLineEnd.end(), field + kViewsWidth);
    }
  }
  static constexpr unsigned kEntries = 10000;
  static constexpr std::size_t kEndWidth = kViewsWidth + kLineEnd.size();
  char Fields[kEntries][8] = {};
};

// Made at the first listing, not at every run's start.
const ViewsTable& Views() {
  static const ViewsTable table;
  return table;
}

// The name field of a record, padded with blanks to 16 bytes; and whether
// it is printable ASCII, 0x20 to 0x7E, all of it. Sixteen bytes at a time,
// in the compiler's portable vectors: a listing of a million users makes a
// million of these.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

struct NameField16 {
  Bytes16 Field;
  bool Printable;
};

NameField16 NameField(const unsigned char* record) {
  static constexpr Bytes16 kPlaces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  unsigned char length = std::min<unsigned char>(record[0], kNameWidth);
  Bytes16 bytes;
  std::memcpy(&bytes, record + 1, sizeof bytes);
  Bytes16 inName = kPlaces < length;  // all ones where the name is
  Bytes16 blanks = bytes - bytes + ' ';
  Bytes16 field = (bytes & inName) | (blanks & ~inName);
  Bytes16 bad = (field < 0x20) | (field > 0x7E);
  std::uint64_t words[2];
  std::memcpy(words, &bad, sizeof words);
  return {field, (words[0] | words[1]) == 0};
}

// Rows go out in batches, as a listing of a million users is a million rows,
// each formatted in place: the name padded to 15 characters, the views
// right-aligned in 4 (a wider number in full), the line end. A name of
// printable ASCII reads the same as program text on every output; any other
// is written on its own as data, so that it cannot steer a terminal.
class RowWriter {
 public:
  RowWriter() { batch_.resize(kBatchBytes + kLongestRow); }
  // The rows of count records one after the other. The output goes through
  // a local pointer: stores through a char pointer may alias anything, and
  // through the members each row would load them all again.
  void AddRecords(const unsigned char* records, std::size_t count) {
    const auto* fields = views_.Fields;
    char* out = batch_.data() + used_;
    char* full = batch_.data() + kBatchBytes;
    for (std::size_t r = 0; r < count; ++r) {
      const unsigned char* record = records + r * kRecordSize;
      NameField16 name = NameField(record);
      if (name.Printable) {
        std::memcpy(out, &name.Field, sizeof name.Field);  // the 16th byte is overwritten next
        out += kNameWidth;
      } else {
        used_ = static_cast<std::size_t>(out - batch_.data());
        Send();
        char field[sizeof name.Field];
        std::memcpy(field, &name.Field, sizeof field);
        WriteTextFailStop(std::string_view(field, kNameWidth), OutputKind::DataField);
        out = batch_.data();
      }
      unsigned views = record[16] | static_cast<unsigned>(record[17]) << 8;
      if (views < ViewsTable::kEntries) {
        std::memcpy(out, fields[views], sizeof fields[views]);
        out += ViewsTable::kEndWidth;
      } else {
        for (unsigned scale = 10000; scale > 0; scale /= 10) {
          *out++ = static_cast<char>('0' + views / scale % 10);
        }
        std::memcpy(out, kLineEnd.data(), kLineEnd.size());
        out += kLineEnd.size();
      }
      if (out >= full) {
        used_ = static_cast<std::size_t>(out - batch_.data());
        Send();
        out = batch_.data();
      }
    }
    used_ = static_cast<std::size_t>(out - batch_.data());
  }
  void Send() {
    if (used_ > 0) WriteTextFailStop(std::string_view(batch_.data(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBatchBytes = 256 * 1024;
  // A row, and the bytes its last stores may write past it.
  static constexpr std::size_t kLongestRow = 16 + 8;
  const ViewsTable& views_ = Views();
  std::string batch_;
  std::size_t used_ = 0;
};

}  // namespace

void ListUsers() {
  const PathText& fileName = State().UserFileName;
  OpenFile file(fileName, OpenMode::ReadOnly, Links::Refuse);
  UserFileOpened(file);
  RecordReader reader(file, true);  // a file locked too long prints no table
  WriteLine(LineText(PadRight("UserName:", kNameWidth)).Append(" Views:"));
  WriteLine(StringOfChar('\xCD', 23));

  RowWriter rows;
  while (const unsigned char* bytes = reader.Next()) {
    rows.AddRecords(bytes, 1 + reader.TakeRestOfBlock());
    // Rows read go out before the next read, which may end the run.
    rows.Send();
  }
  rows.Send();
  file.Close();
  FlushOutputFailStop();
}

}  // namespace korvelin
