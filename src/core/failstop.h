#pragma once
// The fail-stop handling of file operations: a pending failure, or a failure
// of the operation itself, ends the run through RuntimeError. An operation
// takes the open file, so its failure is reported under that file's name.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/resources.h"
#include "platform/platform.h"

namespace korvelin {

std::uint64_t SizeFailStop(const OpenFile& file);
void SeekFailStop(const OpenFile& file, std::uint64_t position);
// Reads up to size bytes; fewer only at the end of the file.
std::size_t ReadFailStop(const OpenFile& file, unsigned char* buffer, std::size_t size);
void TruncateFailStop(const OpenFile& file);
void SyncFailStop(const OpenFile& file);
// Reads up to size bytes at a position; fewer only at the end of the file.
std::size_t ReadAtFailStop(const OpenFile& file, std::uint64_t position, unsigned char* buffer,
                           std::size_t size);
void UnlockFailStop(const OpenFile& file, LockRange range);
void WriteTextFailStop(std::string_view bytes, OutputKind kind = OutputKind::Program);
// Sends everything written so far on its way; fail-stop.
void FlushOutputFailStop();

}  // namespace korvelin
