#include "app/report.h"

#include <string>

#include "app/runstate.h"
#include "util/shorttext.h"

namespace korvelin {
namespace {

constexpr std::string_view kProgramName = "Korvelin";
constexpr std::string_view kErrorWord = " Error";
constexpr std::string_view kBars = " \xF0\xF0\xF0 \a";  // " ≡≡≡ " and the bell
constexpr std::string_view kLineEnd = "\r\n";

std::string_view ReasonOf(int error) {
  switch (error) {
    case IoError::FileNotFound:
      return "file not found";
    case IoError::PathNotFound:
      return "path not found";
    case IoError::TooManyOpenFiles:
      return "too many open files";
    case IoError::AccessDenied:
      return "file access denied";
    case IoError::InvalidHandle:
      return "invalid file handle";
    case IoError::LockViolation:
      return "file is locked by another run";
    case IoError::ReadPastEnd:
      return "disk read error";
    case IoError::ShortWrite:
      return "disk write error";
    case IoError::FileNotOpen:
      return "file not open";
    case IoError::WriteProtected:
      return "disk is write-protected";
    case IoError::DeviceFault:
      return "hardware failure";
    default:
      return "I/O error";
  }
}

void WriteMessage(std::string_view text, bool error) {
  if (State().QuietMode) return;
  std::string head(kProgramName);
  if (error) head += kErrorWord;
  head += kBars;
  // Written at once, so that a line nobody could see stops what follows.
  WriteText(head);
  WriteText(PathText(text).View(), OutputKind::Data);  // message texts are cut to 127 characters
  WriteText(kLineEnd);
  if (State().Pending.Ok()) SetPending({Host().FlushOutput(), kStandardOutput});
}

}  // namespace

void EndRun(int code) {
  throw RunEnd{code};
}

void Inform(std::string_view text) {
  WriteMessage(text, false);
}

void Fail(std::string_view text, int code) {
  WriteMessage(text, code >= 1 && code <= 127);
  EndRun(code);
}

void WriteText(std::string_view bytes, OutputKind kind) {
  if (!State().Pending.Ok()) return;
  SetPending({Host().WriteOutput(bytes, kind), kStandardOutput});
}

void SetPending(const IoStatus& status) {
  if (!status.Ok() && State().Pending.Ok()) State().Pending = status;
}

void CheckPending() {
  if (!State().Pending.Ok()) RuntimeError(State().Pending);
}

void FailStopOn(const IoStatus& status) {
  if (!status.Ok()) RuntimeError(status);
}

void RuntimeError(const IoStatus& failure) {
  int error = failure.Error();
  char number[4] = {static_cast<char>('0' + error / 100 % 10),
                    static_cast<char>('0' + error / 10 % 10), static_cast<char>('0' + error % 10),
                    '\0'};
  std::string line = "Runtime error ";
  line += number;
  line += ": ";
  line += ReasonOf(error);
  line += ": ";
  Host().WriteOutput(line, OutputKind::Program);
  Host().WriteOutput(failure.File().View(), OutputKind::Data);
  Host().WriteOutput(kLineEnd, OutputKind::Program);
  Host().FlushOutput();  // nothing more can be done if this fails too
  State().RuntimeErrorShown = true;
  EndRun(error);
}

}  // namespace korvelin
