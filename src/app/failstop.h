#pragma once
// The fail-stop handling of file operations.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace korvelin {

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
