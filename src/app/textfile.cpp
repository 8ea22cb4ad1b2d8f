#include "app/textfile.h"

#include "app/runstate.h"

namespace korvelin {
namespace {
constexpr unsigned char kCtrlZ = 0x1A;
constexpr int kNoByte = -1;
}  // namespace

TextReader::TextReader(std::string_view name) {
  if (State().PendingError != IoError::None) return;
  int error = Host().Open(name, OpenMode::ReadOnly, file_);
  open_ = error == IoError::None;
  if (!open_) State().PendingError = error;
}

void TextReader::Fail(int error) {
  if (State().PendingError == IoError::None) State().PendingError = error;
  ended_ = true;
}

bool TextReader::Fill() {
  if (next_ < length_) return true;
  if (ended_ || !open_ || State().PendingError != IoError::None) {
    ended_ = true;
    return false;
  }
  std::size_t got = 0;
  int error = Host().Read(file_, buffer_, sizeof buffer_, got);
  if (error != IoError::None) Fail(error);
  length_ = error == IoError::None ? got : 0;
  next_ = 0;
  if (length_ == 0) ended_ = true;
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
    State().PendingError = IoError::FileNotOpen;
    return;
  }
  open_ = false;
  int error = Host().Close(file_);
  if (error != IoError::None && State().PendingError == IoError::None) {
    State().PendingError = error;
  }
}

}  // namespace korvelin
