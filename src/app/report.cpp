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

// A pending failure ends the run naming the file whose operation failed.
void CheckPending() {
  if (State().PendingError != 0) RuntimeError(State().PendingError, State().PendingFile);
}

void FailStop(int error, std::string_view name) {
  if (error != IoError::None) RuntimeError(error, name);
}

}  // namespace

void FailStopOn(int error, std::string_view fileName) {
  FailStop(error, fileName);
}

namespace {

void WriteMessage(std::string_view text, bool error) {
  if (State().QuietMode) return;
  std::string head(kProgramName);
  if (error) head += kErrorWord;
  head += kBars;
  // Written at once, so that a line nobody could see stops what follows.
  WriteText(head);
  WriteText(PathText(text).View(), OutputKind::Data);  // message texts are cut to 127 characters
  WriteText(kLineEnd);
  if (State().PendingError == 0) SetPending(Host().FlushOutput(), kStandardOutput);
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
  if (State().PendingError != 0) return;
  SetPending(Host().WriteOutput(bytes, kind), kStandardOutput);
}

void SetPending(int error, std::string_view fileName) {
  if (error == IoError::None || State().PendingError != IoError::None) return;
  State().PendingError = error;
  State().PendingFile = fileName;
}

void RuntimeError(int error, std::string_view fileName) {
  char number[4] = {static_cast<char>('0' + error / 100 % 10),
                    static_cast<char>('0' + error / 10 % 10), static_cast<char>('0' + error % 10),
                    '\0'};
  std::string line = "Runtime error ";
  line += number;
  line += ": ";
  line += ReasonOf(error);
  line += ": ";
  Host().WriteOutput(line, OutputKind::Program);
  Host().WriteOutput(fileName, OutputKind::Data);
  Host().WriteOutput(kLineEnd, OutputKind::Program);
  Host().FlushOutput();  // nothing more can be done if this fails too
  State().RuntimeErrorShown = true;
  EndRun(error);
}

FileId OpenFailStop(std::string_view name, OpenMode mode, Links links) {
  CheckPending();
  FileId file = kNoFile;
  FailStop(Host().Open(name, mode, links, file), name);
  return file;
}

void CloseFailStop(FileId file, std::string_view name) {
  CheckPending();
  FailStop(Host().Close(file), name);
}

std::uint64_t SizeFailStop(FileId file, std::string_view name) {
  CheckPending();
  std::uint64_t size = 0;
  FailStop(Host().Size(file, size), name);
  return size;
}

void SeekFailStop(FileId file, std::uint64_t position, std::string_view name) {
  CheckPending();
  FailStop(Host().Seek(file, position), name);
}

std::size_t ReadFailStop(FileId file, unsigned char* buffer, std::size_t size,
                         std::string_view name) {
  CheckPending();
  std::size_t got = 0;
  FailStop(Host().Read(file, buffer, size, got), name);
  return got;
}

std::size_t ReadAtFailStop(FileId file, std::uint64_t position, unsigned char* buffer,
                           std::size_t size, std::string_view name) {
  CheckPending();
  std::size_t got = 0;
  FailStop(Host().ReadAt(file, position, buffer, size, got), name);
  return got;
}

void WriteFailStop(FileId file, const unsigned char* data, std::size_t size,
                   std::string_view name) {
  CheckPending();
  std::size_t put = 0;
  FailStop(Host().Write(file, data, size, put), name);
  if (put < size) RuntimeError(IoError::ShortWrite, name);
}

void TruncateFailStop(FileId file, std::string_view name) {
  CheckPending();
  FailStop(Host().Truncate(file), name);
}

void SyncFailStop(FileId file, std::string_view name) {
  CheckPending();
  FailStop(Host().Sync(file), name);
}

void UnlockFailStop(FileId file, LockOffset byte, std::string_view name) {
  CheckPending();
  FailStop(Host().Unlock(file, byte), name);
}

void WriteTextFailStop(std::string_view bytes, OutputKind kind) {
  CheckPending();
  FailStop(Host().WriteOutput(bytes, kind), kStandardOutput);
}

void FlushOutputFailStop() {
  CheckPending();
  FailStop(Host().FlushOutput(), kStandardOutput);
}

}  // namespace korvelin
