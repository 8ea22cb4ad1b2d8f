// User files, scanned by a login run for jsmith and by a /L listing on the
// fake host (no Korvelin.ini, so MaxViews is 2). Both are held to a model of
// the file: whole 18-byte records, the first JSMITH record counts, and a
// fragment at the end stops every scan that reaches it with error 100.
//
// Input: the bytes of Korvelin.usr. An input that starts with 0xFF stands for
// a file that begins with 14564 - (second byte & 7) records of another user,
// followed by the rest of the input, so that scans cross a read block; such a
// file is listed only when the second byte has bit 3 set, as listing fourteen
// thousand users is slow enough to starve the other inputs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "support/fakeplatform.h"

namespace {

using korvelin::fuzz::Check;
using korvelin::testing::FakePlatform;

constexpr std::size_t kRecordSize = 18;
constexpr std::size_t kNameCapacity = 15;
constexpr std::size_t kRecordsPerBlock = 14564;  // as the reader's block
constexpr unsigned kMaxViews = 2;
constexpr std::string_view kUser = "JSMITH";

std::string Record(std::string_view name, unsigned views) {
  std::string bytes(kRecordSize, '\0');
  bytes[0] = static_cast<char>(name.size());
  bytes.replace(1, name.size(), name);
  bytes[16] = static_cast<char>(views & 0xFF);
  bytes[17] = static_cast<char>(views >> 8);
  return bytes;
}

unsigned ViewsOf(std::string_view record) {
  return static_cast<unsigned char>(record[16]) | (static_cast<unsigned char>(record[17]) << 8);
}

struct UserFile {
  std::string Bytes;
  bool List = true;
};

UserFile BuildFile(std::string_view input) {
  if (input.empty() || static_cast<unsigned char>(input[0]) != 0xFF) return {std::string(input)};
  const unsigned mode = input.size() > 1 ? static_cast<unsigned char>(input[1]) : 0;
  const std::size_t records = kRecordsPerBlock - (mode & 7u);
  const std::string filler = Record("ANNA", 1);
  UserFile file{{}, (mode & 8u) != 0};
  file.Bytes.reserve(records * kRecordSize + input.size());
  for (std::size_t i = 0; i < records; ++i) file.Bytes += filler;
  file.Bytes += input.substr(std::min<std::size_t>(2, input.size()));
  return file;
}

struct Outcome {
  int Code;
  std::string Users;
  std::string Output;
};

Outcome Run(const std::string& users, const std::string& tail) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", users);
  int code = korvelin::testing::RunWith(host, tail);
  return {code, host.Bytes("Korvelin.usr"), host.Output};
}

void CheckLogin(const std::string& users) {
  const Outcome run = Run(users, "jsmith");
  const bool wholeRecords = users.size() % kRecordSize == 0;
  if (run.Code == 0 || run.Code == 1) {
    Check(run.Users.size() % kRecordSize == 0 || run.Users.size() == users.size(),
          "a counting run left a fragment behind");
    Check(run.Users.size() <= users.size() + kRecordSize, "a counting run added several records");
  }

  // Where the model expects the run to count: the first JSMITH record, or a
  // new one at the end when the scan reaches the end without a fragment.
  std::optional<std::size_t> found;
  std::size_t offset = 0;
  for (; offset + kRecordSize <= users.size(); offset += kRecordSize) {
    if (static_cast<unsigned char>(users[offset]) == kUser.size() &&
        users.compare(offset + 1, kUser.size(), kUser) == 0) {
      found = offset;
      break;
    }
  }
  if (!found && !wholeRecords) {
    Check(run.Code == 100, "a scan through a fragment did not end with 100");
    Check(run.Users == users, "a failed scan changed the file");
    Check(run.Output.ends_with("Runtime error 100: disk read error: Korvelin.usr\r\n"),
          "no runtime error line for the fragment");
    return;
  }

  const unsigned before = found ? ViewsOf(std::string_view(users).substr(*found, kRecordSize)) : 0;
  const bool shows = before < kMaxViews;
  Check(run.Code == (shows ? 1 : 0), "the exit code does not follow the view count");
  std::string expected = users;
  const std::string record = Record(kUser, shows ? before + 1 : before);
  if (found) {
    expected.replace(*found, kRecordSize, record);
  } else {
    expected += record;
  }
  Check(run.Users == expected, "the file after counting differs from the model");
}

void AppendListingRow(std::string& listing, std::string_view record) {
  const std::size_t length =
      std::min<std::size_t>(static_cast<unsigned char>(record[0]), kNameCapacity);
  listing.append(record.substr(1, length)).append(kNameCapacity - length, ' ');
  char views[8];
  const int digits = std::snprintf(views, sizeof views, "%4u", ViewsOf(record));
  listing.append(views, static_cast<std::size_t>(digits)).append("\r\n");
}

void CheckListing(const std::string& users) {
  const Outcome run = Run(users, "/l");
  Check(run.Code == 0 || run.Code == 100, "a listing ended with another code");
  Check(!run.Output.empty(), "a listing printed nothing");
  Check(run.Users == users, "a listing changed the file");
  const bool wholeRecords = users.size() % kRecordSize == 0;
  Check(run.Code == (wholeRecords ? 0 : 100), "the listing's exit code does not follow the file");

  std::string expected = "UserName:       Views:\r\n" + std::string(23, '\xCD') + "\r\n";
  expected.reserve(run.Output.size());
  for (std::size_t offset = 0; offset + kRecordSize <= users.size(); offset += kRecordSize) {
    AppendListingRow(expected, std::string_view(users).substr(offset, kRecordSize));
  }
  if (!wholeRecords) expected += "Runtime error 100: disk read error: Korvelin.usr\r\n";
  Check(run.Output == expected, "the listing differs from the file's records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UserFile users = BuildFile(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckLogin(users.Bytes);
  if (users.List) CheckListing(users.Bytes);
  return 0;
}
