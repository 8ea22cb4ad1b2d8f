#include "app/setup/textfile.h"

#include "core/report.h"
#include "core/resources.h"
#include "core/runstate.h"

namespace korvelin {
namespace {
constexpr unsigned char kCtrlZ = 0x1A;
constexpr int kNoByte = -1;
}  // namespace

TextReader::TextReader(std::string_view name) : name_(name) {
  if (!State().Pending.Ok()) return;
  IoStatus opened(OpenShared(name, OpenMode::ReadOnly, Links::Follow, file_), name_);
  open_ = opened.Ok();
  openFailure_ = opened;
  SetPending(opened);
  // Editors that save "UTF-8 with BOM" put one before the first line.
  if (open_ && Fill() && length_ >= 3 && buffer_[0] == 0xEF && buffer_[1] == 0xBB &&
      buffer_[2] == 0xBF) {
    next_ = 3;
  }
}

TextReader::~TextReader() {
  if (open_) Host().Close(file_);
}

void TextReader::Fail(int error) {
  SetPending({error, name_});
  ended_ = true;
}

bool TextReader::Fill() {
  if (next_ < length_) return true;
  if (ended_ || !open_ || !State().Pending.Ok()) {
    ended_ = true;
    return false;
  }
  std::size_t got = 0;
  int error = Host().Read(file_, buffer_, sizeof buffer_, got);
  if (error != IoError::None) Fail(error);
  length_ = error == IoError::None ? got : 0;
  next_ = 0;
  // A read short of the buffer reached the end: asking again would cost a
  // round trip to the server on a share.
  if (length_ < sizeof buffer_) ended_ = true;
  return length_ > 0;
}

int TextReader::PeekByte() {
  if (!Fill()) return kNoByte;
  if (buffer_[next_] == kCtrlZ) {
    ended_ = true;
    length_ = next_;  // nothing after a Ctrl-Z is ever read
    return kNoByte;
  }
  return buffer_[next_];
}

bool TextReader::AtEnd() {
  return PeekByte() == kNoByte;
}

LineText TextReader::ReadLine() {
  LineText line;
  for (int c = PeekByte(); c != kNoByte; c = PeekByte()) {
    ++next_;
    if (c == '\r') {
      if (PeekByte() == '\n') ++next_;
      break;
    }
    if (c == '\n') break;
    if (line.Length() < LineText::kCapacity) line += static_cast<char>(c);
  }
  return line;
}

void TextReader::Close() {
  if (!open_) {
    // Closing the file that would not open is the failure that stays
    // pending (103), unless another was pending before the open was tried.
    if (!openFailure_.Ok()) State().Pending = NotOpened(openFailure_);
    return;
  }
  open_ = false;
  SetPending({Host().Close(file_), name_});
}

}  // namespace korvelin
