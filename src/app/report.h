#pragma once
// The one way a run prints its message lines and ends, and the fail-stop
// handling of file operations.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace korvelin {

// The name a failure of the program's output is reported under.
inline constexpr std::string_view kStandardOutput = "standard output";

// Thrown to end the run; RunProgram turns it into the exit status.
struct RunEnd {
  int Code;
};
[[noreturn]] void EndRun(int code);

// Prints a message line that informs, unless quiet; the run goes on.
void Inform(std::string_view text);
// Prints the message line unless quiet, marked as an error for codes 1 to
// 127, and ends the run with the code.
[[noreturn]] void Fail(std::string_view text, int code);

// Standard output that is not fail-stop: a failure stays pending, and while
// one is pending nothing is written.
void WriteText(std::string_view bytes, OutputKind kind = OutputKind::Program);
// Leaves a failure pending, unless one already is, with the file it happened to.
void SetPending(int error, std::string_view fileName);

// Ends the run with an I/O error number and the "Runtime error" line, which
// is printed even in quiet mode.
[[noreturn]] void RuntimeError(int error, std::string_view fileName);

// Ends the run through RuntimeError when an operation's result is an error.
void FailStopOn(int error, std::string_view fileName);

// Fail-stop file operations: a pending failure or a failure of the operation
// itself ends the run through RuntimeError.
FileId OpenFailStop(std::string_view name, OpenMode mode, Links links);
void CloseFailStop(FileId file, std::string_view name);
std::uint64_t SizeFailStop(FileId file, std::string_view name);
void SeekFailStop(FileId file, std::uint64_t position, std::string_view name);
// Reads up to size bytes; fewer only at the end of the file.
std::size_t ReadFailStop(FileId file, unsigned char* buffer, std::size_t size,
                         std::string_view name);
void WriteFailStop(FileId file, const unsigned char* data, std::size_t size, std::string_view name);
void TruncateFailStop(FileId file, std::string_view name);
void SyncFailStop(FileId file, std::string_view name);
// Reads up to size bytes at a position; fewer only at the end of the file.
std::size_t ReadAtFailStop(FileId file, std::uint64_t position, unsigned char* buffer,
                           std::size_t size, std::string_view name);
void UnlockFailStop(FileId file, LockOffset byte, std::string_view name);
void WriteTextFailStop(std::string_view bytes, OutputKind kind = OutputKind::Program);
// Sends everything written so far on its way; fail-stop.
void FlushOutputFailStop();

}  // namespace korvelin
