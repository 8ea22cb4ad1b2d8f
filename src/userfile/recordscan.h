#pragma once
// The search of the user file for one name: by the run's own thread, and in
// a large file by helper threads too.

#include <cstddef>
#include <cstdint>

#include "core/iostatus.h"
#include "core/resources.h"
#include "userfile/userrecord.h"

namespace korvelin {

// What a scan of the records from some offset on came to: the first record
// that holds the name, or the end of the whole records it read.
struct ScanResult {
  bool Found = false;
  std::uint64_t Offset = 0;  // of the record found, or just past the last whole record read
  RecordBytes Record{};      // the record found
  bool Fragment = false;     // the records ended in less than a record
  bool AtBound = false;      // the scan stopped at the end it was given, not at the file's
  bool HasLast = false;      // not found, and at least one record read:
  RecordBytes Last{};        // the last one
};

// Scans the records in [from, to); on a network file system, on to where a
// read finds no more, as `to` (its size) may be a cache's.
// Large stretches are read in parallel where the host has processors to
// spare. Read failures are fail-stop; a fragment is only reported.
ScanResult ScanRecords(const OpenFile& file, const NameMatcher& name, std::uint64_t from,
                       std::uint64_t to);
// Reads at a position as ReadAt does. On a network file system, a read that
// ends short of the size the server gives is read on: a FUSE client cuts
// reads at the size it last heard of, which a reply to another process that
// came late may have set back, and asking for the size sets it right. Where
// the server's size still says more, the read fails rather than take the
// file as ending early.
IoStatus ReadRecordsAt(const OpenFile& file, std::uint64_t at, unsigned char* buffer,
                       std::size_t want, std::size_t& got);

}  // namespace korvelin
