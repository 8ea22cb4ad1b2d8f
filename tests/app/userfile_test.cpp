#include "app/userfile.h"

#include <gtest/gtest.h>

#include "support/fakeplatform.h"
#include "support/messages.h"

namespace korvelin {
namespace {

using testing::FakePlatform;
using testing::Record;
using testing::RunWith;

TEST(UserRecord, EncodesLengthNameAndLittleEndianViews) {
  RecordBytes bytes = EncodeRecord(UserRecord{"ABCDEFGHIJKLMNO", 0x1234});
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Record("ABCDEFGHIJKLMNO", 0x1234));
  std::string stored = Record("JSMITH", 65535);
  stored[10] = 'X';  // bytes past the name are not significant
  UserRecord decoded = DecodeRecord(reinterpret_cast<const unsigned char*>(stored.data()));
  EXPECT_EQ(decoded.Name, "JSMITH");
  EXPECT_EQ(decoded.Views, 65535);
}

TEST(NameMatcher, ComparesLengthAndCharactersButNotTheBytesAfterTheName) {
  auto matches = [](std::string_view name, std::string record) {
    return NameMatcher(NameText(name))
        .Matches(reinterpret_cast<const unsigned char*>(record.data()));
  };
  std::string padded = Record("JSMITH", 7);
  padded.replace(7, 9, "garbage!!");
  EXPECT_TRUE(matches("JSMITH", padded));
  EXPECT_TRUE(matches("ABCDEFGHIJKLMNO", Record("ABCDEFGHIJKLMNO", 1)));
  EXPECT_TRUE(matches("", Record("", 1)));
  EXPECT_FALSE(matches("JSMIT", Record("JSMITH", 1)));
  EXPECT_FALSE(matches("JSMITH", Record("JSMIT", 1)));
  EXPECT_FALSE(matches("ABCDEFGHIJKLMNO", Record("ABCDEFGHIJKLMNP", 1)));
  EXPECT_FALSE(matches("", Record("A", 1)));
  std::string longLength = Record("JSMITH", 1);
  longLength[0] = 22;  // a damaged length byte never matches
  EXPECT_FALSE(matches("JSMITH", longLength));
}

struct CountCase {
  const char* what;
  std::string before;
  std::string tail;
  int exitCode;
  std::string after;
};

TEST(CountView, FindsOrAppendsAndCountsUpToMaxViews) {
  const std::string a = Record("A", 1), b2 = Record("B", 2);
  const CountCase cases[] = {
      {"empty file appends with one view", "", "a", 1, Record("A", 1)},
      {"known user counted again", a + b2, "a", 1, Record("A", 2) + b2},
      {"user at the limit is rewritten unchanged", a + b2, "b", 0, a + b2},
      {"new user appended after the others", a + b2, "c", 1, a + b2 + Record("C", 1)},
      {"first of two equal records counts", a + Record("A", 0), "a", 1,
       Record("A", 2) + Record("A", 0)},
      {"15-character name fills the field", "", "abcdefghijklmnopq", 1,
       Record("ABCDEFGHIJKLMNO", 1)},
      {"empty name is a name like any other", a, "\"\"", 1, a + Record("", 1)},
      {"length is compared, not only characters", Record("AB", 1), "a", 1,
       Record("AB", 1) + Record("A", 1)},
      {"fragment after the match is not reached", a + "xyz", "a", 1, Record("A", 2) + "xyz"},
      {"fragment before the end is reached for a new user", a + "xyz", "c", 100, a + "xyz"},
      {"a file holding only a fragment", "xyz", "a", 100, "xyz"},
  };
  for (const CountCase& c : cases) {
    FakePlatform host;
    host.AddFile("Korvelin.usr", c.before);
    host.AddFile("Korvelin.ini", "");
    EXPECT_EQ(RunWith(host, c.tail), c.exitCode) << c.what;
    EXPECT_EQ(host.Bytes("Korvelin.usr"), c.after) << c.what;
  }
}

// Neighbours that agree in their first eight bytes make the fast scan fall
// back to exact comparison; the user must be found wherever it lies, on
// either side of a block boundary.
TEST(CountView, FindsTheUserAmongLookAlikesAtEveryPosition) {
  const std::size_t blockRecords = 14564;
  std::string lookAlikes;
  for (std::size_t i = 0; i < blockRecords + 8; ++i) {
    lookAlikes += Record("ANDERSON" + std::to_string(i % 10), 1);
  }
  for (std::size_t at :
       {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 14560u, 14562u, 14563u, 14564u, 14565u, 14571u}) {
    std::string file = lookAlikes;
    file.replace(at * 18, 18, Record("ANDERSONX", 1));
    FakePlatform host;
    host.AddFile("Korvelin.usr", file);
    host.AddFile("Korvelin.ini", "");
    EXPECT_EQ(RunWith(host, "andersonx"), 1) << at;
    std::string expected = file;
    expected.replace(at * 18, 18, Record("ANDERSONX", 2));
    EXPECT_TRUE(host.Bytes("Korvelin.usr") == expected) << "record " << at;
  }
}

TEST(CountView, MaxViewsZeroAppendsWithZeroViewsAndShowsNothing) {
  FakePlatform host;
  host.AddFile("Korvelin.usr", "");
  BeginRunState(host);
  State().UserName = "NEW";
  State().MaxViews = 0;
  CountView();
  EXPECT_TRUE(State().MaxReached);
  EXPECT_EQ(host.Bytes("Korvelin.usr"), Record("NEW", 0));
}

TEST(CountView, ReadsInLargeBlocksNotRecordByRecord) {
  FakePlatform host;
  std::string many;
  for (int i = 0; i < 10000; ++i) many += Record(std::to_string(i), 1);
  host.AddFile("Korvelin.usr", many);
  EXPECT_EQ(RunWith(host, "newcomer"), 1);
  int reads = 0;
  for (const std::string& entry : host.Log) reads += entry.rfind("ReadAt Korvelin.usr", 0) == 0;
  EXPECT_LE(reads, 3) << "10,000 records must not take a read each";
  EXPECT_EQ(host.Bytes("Korvelin.usr"), many + Record("NEWCOMER", 1));
}

}  // namespace
}  // namespace korvelin
