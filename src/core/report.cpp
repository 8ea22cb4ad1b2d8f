#include "core/report.h"

#include <string>

#include "core/runstate.h"
#include "util/encoding.h"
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
    case IoError::NotEnoughMemory:
      return "not enough memory";
    case IoError::SharingViolation:
      return "file is in use by another program";
    case IoError::LockViolation:
      return "file is locked by another run";
    case IoError::NoLocks:
      return "no locks available";
    case IoError::NotSupported:
      return "not supported by the file system";
    case IoError::NetworkError:
      return "unexpected network error";
    case IoError::FileGone:
      return "file no longer on the server";
    case IoError::InvalidParameter:
      return "invalid parameter";
    case IoError::ReadPastEnd:
      return "disk read error";
    case IoError::ShortWrite:
      return "disk write error";
    case IoError::FileNotOpen:
      return "file not open";
    case IoError::WriteProtected:
      return "disk is write-protected";
    case IoError::UnknownUnit:
      return "unknown unit";
    case IoError::DeviceFault:
      return "hardware failure";
    default:
      return "I/O error";
  }
}

// A message line of a run of long options: UTF-8 with LF and no bell, on
// pipes and terminals alike, the text's controls shown as escapes; on
// standard error for a listing for scripts.
void WriteUnicodeMessage(std::string_view text, bool error) {
  std::string line(kProgramName);
  if (error) line += kErrorWord;
  line += " \xE2\x89\xA1\xE2\x89\xA1\xE2\x89\xA1 ";  // " ≡≡≡ " in UTF-8
  line += ShownAsUnicode(PathText(text).View());
  line += '\n';
  if (State().ErrorsToStandardError) {
    SetPending({Host().WriteError(line), kStandardError});
    return;
  }
  WriteText(line, OutputKind::Unicode);
  if (State().Pending.Ok()) SetPending({Host().FlushOutput(), kStandardOutput});
}

void WriteMessage(std::string_view text, bool error) {
  if (State().QuietMode) return;
  if (State().LongOptions) {
    WriteUnicodeMessage(text, error);
    return;
  }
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

std::string ReasonOf(const IoStatus& failure) {
  const HostCause& cause = failure.Cause();
  if (cause.Code == 0) return std::string(ReasonOf(failure.Error()));
  std::string reason = cause.Text.empty() ? std::string(ReasonOf(failure.Error())) : cause.Text;
  // The host's words in its own character set may be anything: printable
  // ASCII alone reaches the line.
  for (char& c : reason) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  // "No locks available" reads as part of the line; "I/O error" keeps its case.
  bool word = reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' &&
              reason[1] <= 'z';
  if (word) reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  if (!cause.Name.empty()) reason += " (" + cause.Name + ")";
  return reason;
}

IoStatus NotOpened(const IoStatus& openFailure) {
  return {IoError::FileNotOpen, openFailure.File().View(),
          HostCause{openFailure.Error(), "",
                    "file not open (its open failed: " + ReasonOf(openFailure) + ")"}};
}

IoStatus::IoStatus(int error, std::string_view file) : error_(error), file_(file) {
  if (error != IoError::None) cause_ = Host().Cause(error);
}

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
  line += ReasonOf(failure);
  line += ": ";
  State().RuntimeErrorShown = true;
  if (State().LongOptions) {
    line += ShownAsUnicode(failure.File().View());
    line += '\n';
    if (State().ErrorsToStandardError) {
      Host().WriteError(line);
    } else {
      Host().WriteOutput(line, OutputKind::Unicode);
      Host().FlushOutput();
    }
    EndRun(error);
  }
  Host().WriteOutput(line, OutputKind::Program);
  Host().WriteOutput(failure.File().View(), OutputKind::Data);
  Host().WriteOutput(kLineEnd, OutputKind::Program);
  Host().FlushOutput();  // nothing more can be done if this fails too
  State().RuntimeErrorShown = true;
  EndRun(error);
}

}  // namespace korvelin
