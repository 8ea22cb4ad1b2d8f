#include "userfile/userrecord.h"

#include <gtest/gtest.h>

#include <string>

#include "support/messages.h"

namespace korvelin {
namespace {

using testing::Record;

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
}  // namespace
}  // namespace korvelin
