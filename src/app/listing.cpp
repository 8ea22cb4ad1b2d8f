#include "app/listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The views of every count below 10,000, right-aligned in 4: a listing of a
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
    }
  }
  static constexpr unsigned kEntries = 10000;
  char Fields[kEntries][kViewsWidth];
};

// Made at the first listing, not at every run's start.
const ViewsTable& Views() {
  static const ViewsTable table;
  return table;
}

// The name field of a record, padded with blanks to 16 bytes, as two
// words; and whether it is printable ASCII, 0x20 to 0x7E, all of it.
struct NameWords {
  std::uint64_t Words[2];
  bool Printable;
};

// The bytes of each word that belong to a name of each length.
struct NameMasks {
  constexpr NameMasks() {
    for (std::size_t length = 0; length < 16; ++length) {
      for (std::size_t i = 0; i < 2; ++i) {
        std::size_t in = length > 8 * i ? std::min<std::size_t>(8, length - 8 * i) : 0;
        Keep[length][i] = in == 8 ? ~0ull : (1ull << (8 * in)) - 1;
      }
    }
  }
  std::uint64_t Keep[16][2] = {};
};
constexpr NameMasks kNameMasks;

NameWords NameField(const unsigned char* record) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const std::uint64_t* keeps = kNameMasks.Keep[record[0] & 0xF];
  if (record[0] > kNameWidth) keeps = kNameMasks.Keep[kNameWidth];
  NameWords field{};
  std::memcpy(field.Words, record + 1, sizeof field.Words);
  std::uint64_t bad = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    std::uint64_t keep = keeps[i];
    std::uint64_t w = (field.Words[i] & keep) | (0x20 * kOnes & ~keep);
    field.Words[i] = w;
    std::uint64_t below = (w - 0x20 * kOnes) & ~w;                          // a byte below 0x20
    std::uint64_t del = ((w ^ 0x7F * kOnes) - kOnes) & ~(w ^ 0x7F * kOnes);  // a byte 0x7F
    bad |= (below | del | w) & kHighs;                                      // or 0x80 and up
  }
  field.Printable = bad == 0;
  return field;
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
      NameWords name = NameField(record);
      if (name.Printable) {
        std::memcpy(out, name.Words, sizeof name.Words);  // the 16th byte is overwritten next
        out += kNameWidth;
      } else {
        used_ = static_cast<std::size_t>(out - batch_.data());
        Send();
        WriteTextFailStop(std::string_view(reinterpret_cast<const char*>(name.Words), kNameWidth),
                          OutputKind::DataField);
        out = batch_.data();
      }
      unsigned views = record[16] | static_cast<unsigned>(record[17]) << 8;
      if (views < ViewsTable::kEntries) {
        std::memcpy(out, fields[views], kViewsWidth);
        out += kViewsWidth;
      } else {
        for (unsigned scale = 10000; scale > 0; scale /= 10) {
          *out++ = static_cast<char>('0' + views / scale % 10);
        }
      }
      std::memcpy(out, kLineEnd.data(), kLineEnd.size());
      out += kLineEnd.size();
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
  static constexpr std::size_t kLongestRow = kNameWidth + 5 + kLineEnd.size();
  const ViewsTable& views_ = Views();
  std::string batch_;
  std::size_t used_ = 0;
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
    rows.AddRecords(bytes, 1 + reader.TakeRestOfBlock());
    // Rows read go out before the next read, which may end the run.
    rows.Send();
  }
  rows.Send();
  file.Close();
  FlushOutputFailStop();
}

}  // namespace korvelin
