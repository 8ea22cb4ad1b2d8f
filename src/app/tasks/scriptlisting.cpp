#include "app/tasks/scriptlisting.h"

#include <string>

#include "core/failstop.h"
#include "core/resources.h"
#include "core/runstate.h"
#include "userfile/recordreader.h"
#include "userfile/userfilelocks.h"
#include "userfile/userrecord.h"
#include "util/encoding.h"

namespace korvelin {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t c, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

bool Plain(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '\\' && c != '"';
}

// A name as a line of the tab-separated listing: backslash, tab and line
// ends as \\, \t, \n, \r; any other control as \xHH; a format character as
// \u{HHHH}; the rest as UTF-8.
void AppendTabbedName(std::string& out, char32_t c) {
  if (c == '\\') {
    out += "\\\\";
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c < 0x20 || c == 0x7F) {
    out += "\\x";
    AppendHex(out, c, 2);
  } else if (IsInvisibleFormat(c)) {
    out += "\\u{";
    AppendHex(out, c, 4);
    out += '}';
  } else {
    out += EncodeUtf8(std::u32string_view(&c, 1));
  }
}

// The same as a JSON string's character.
void AppendJsonName(std::string& out, char32_t c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20 || c == 0x7F || IsInvisibleFormat(c)) {
    out += "\\u";
    AppendHex(out, c, 4);
  } else {
    out += EncodeUtf8(std::u32string_view(&c, 1));
  }
}

void AppendName(std::string& out, const NameText& name, bool json) {
  std::string_view bytes = name.View();
  bool plain = true;
  for (char c : bytes) plain = plain && Plain(static_cast<unsigned char>(c));
  if (plain) {
    out += bytes;
    return;
  }
  for (char32_t c : UnicodeOfText(bytes)) {
    if (json) {
      AppendJsonName(out, c);
    } else {
      AppendTabbedName(out, c);
    }
  }
}

// Lines go out in batches, as a listing of a million users is a million
// lines; those read go out before the next read, which may end the run.
// A JSON document goes out whole at its end or not at all: a script gets
// valid JSON or nothing.
class Lines {
 public:
  explicit Lines(bool json) : json_(json) {}
  void Add(const UserRecord& record) {
    if (json_) {
      batch_ += first_ ? "\n  {\"name\": \"" : ",\n  {\"name\": \"";
      AppendName(batch_, record.Name, true);
      batch_ += "\", \"views\": ";
      batch_ += std::to_string(record.Views);
      batch_ += '}';
    } else {
      AppendName(batch_, record.Name, false);
      batch_ += '\t';
      batch_ += std::to_string(record.Views);
      batch_ += '\n';
    }
    first_ = false;
    if (batch_.size() >= kBatchBytes) Send();
  }
  void Send() {
    if (json_ && !done_) return;
    if (!batch_.empty()) WriteTextFailStop(batch_, OutputKind::Unicode);
    batch_.clear();
  }
  void Begin() {
    if (json_) batch_ += '[';
  }
  void End() {
    if (json_) batch_ += first_ ? "]\n" : "\n]\n";
    done_ = true;
    Send();
  }

 private:
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  bool json_;
  bool first_ = true;
  bool done_ = false;
  std::string batch_;
};

}  // namespace

void ListForScripts(bool json) {
  const PathText& fileName = State().UserFileName;
  OpenFile file(fileName, OpenMode::ReadOnly, Links::Refuse);
  UserFileOpened(file);
  RecordReader reader(file, true);
  Lines lines(json);
  lines.Begin();
  while (const unsigned char* bytes = reader.Next()) {
    lines.Add(DecodeRecord(bytes));
    if (reader.BlockDone()) lines.Send();
  }
  lines.End();
  file.Close();
  FlushOutputFailStop();
}

}  // namespace korvelin
