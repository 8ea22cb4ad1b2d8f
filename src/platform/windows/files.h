#pragma once
// Disk files through the wide-character API, and the table of handles that
// stand behind the program's file ids.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace korvelin {

class FileTable {
 public:
  FileTable() = default;
  ~FileTable() { CloseAll(); }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // INVALID_HANDLE_VALUE for an id that is not open.
  HANDLE Find(FileId file) const;
  FileId Add(HANDLE handle);
  // FileNotOpen for an id that is not open.
  int Close(FileId file);
  void CloseAll();

 private:
  std::vector<HANDLE> slots_;  // a file id is its slot; closed slots hold INVALID_HANDLE_VALUE
};

bool DiskFileExists(std::string_view name);
// Open and Create as the interface describes them; the handle on success.
int OpenDiskFile(std::string_view name, OpenMode mode, Links links, HANDLE& handle);
int CreateDiskFile(std::string_view name, HANDLE& handle);

int ReadFrom(HANDLE file, unsigned char* buffer, std::size_t size, std::size_t& got);
int WriteTo(HANDLE file, const unsigned char* data, std::size_t size, std::size_t& put);
int SeekTo(HANDLE file, std::uint64_t position);
int PositionOf(HANDLE file, std::uint64_t& position);
int SizeOf(HANDLE file, std::uint64_t& size);
int TruncateAtPosition(HANDLE file);

}  // namespace korvelin
