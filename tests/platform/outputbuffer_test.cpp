#include "platform/outputbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvelin {
namespace {

// An output buffer whose host records each piece it is handed.
struct OutputBufferTest : ::testing::Test {
  std::vector<std::string> pieces;
  int error = IoError::None;
  OutputBuffer Make(Terminal terminal) {
    return OutputBuffer(terminal, [this](std::string_view bytes) {
      pieces.emplace_back(bytes);
      return error;
    });
  }
};

TEST_F(OutputBufferTest, CollectsUntilFlushedThenHandsEverythingOnInOnePiece) {
  OutputBuffer output = Make(Terminal::None);
  EXPECT_EQ(output.Write("Korvelin \xF0", OutputKind::Program), IoError::None);
  EXPECT_EQ(output.Write("\x1b[2J\r\n", OutputKind::Data), IoError::None);
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(output.Flush(), IoError::None);
  EXPECT_EQ(pieces, std::vector<std::string>{"Korvelin \xF0\x1b[2J\r\n"}) << "bytes unchanged";
  EXPECT_EQ(output.Flush(), IoError::None);
  EXPECT_EQ(pieces.size(), 1u) << "nothing to send, nothing sent";
}

TEST_F(OutputBufferTest, SendsOnceTheBufferIsFull) {
  OutputBuffer output = Make(Terminal::None);
  std::string almost(OutputBuffer::kCapacity - 1, 'x');
  EXPECT_EQ(output.Write(almost, OutputKind::Data), IoError::None);
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(output.Write("yz", OutputKind::Data), IoError::None);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], almost + "yz");
}

TEST_F(OutputBufferTest, FailedSendIsReportedAndItsBytesAreDropped) {
  OutputBuffer output = Make(Terminal::None);
  error = IoError::ShortWrite;
  output.Write(std::string(OutputBuffer::kCapacity - 1, 'x'), OutputKind::Program);
  EXPECT_EQ(output.Write("!", OutputKind::Program), IoError::ShortWrite) << "from the full buffer";
  EXPECT_EQ(output.Write("next", OutputKind::Program), IoError::None);
  EXPECT_EQ(output.Flush(), IoError::ShortWrite);
  error = IoError::None;
  EXPECT_EQ(output.Flush(), IoError::None);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], "next");
}

// What a terminal gets: program text keeps CR, LF and BEL; data never
// steers the terminal; an ASCII terminal gets ? for what it cannot show.
TEST_F(OutputBufferTest, TerminalGetsItsCharacterSetAndSeesDataControlsAsGlyphs) {
  const struct {
    Terminal terminal;
    OutputKind kind;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {Terminal::Utf8, OutputKind::Program, "\xCD\xCD \xF0\r\n\a", "\u2550\u2550 \u2261\r\n\a"},
      {Terminal::Utf8, OutputKind::Program, "x\x1b\x7f", "x\u2190\u2302"},
      {Terminal::Utf8, OutputKind::Data, "\x1b[2J\a", "\u2190[2J\u2022"},
      {Terminal::Utf8, OutputKind::Data, "A\r\nB\x7f", "A\u266A\u25D9B\u2302"},
      {Terminal::Utf8, OutputKind::Data, "J\x82r\x93me", "J\u00E9r\u00F4me"},      // code page 437
      {Terminal::Utf8, OutputKind::Data, "\xD0\x91\xD0\xBE", "\xD0\x91\xD0\xBE"},  // UTF-8 data
      // UTF-8 data that would steer the terminal or reorder the row: C1
      // CSI, OSC and NEL, the line separator, RLO, an isolate, a zero-width
      // space, a byte-order mark; each shows as U+FFFD
      {Terminal::Utf8, OutputKind::Data, "A\u009B2J\u009D0;x\u0085B", "A\uFFFD2J\uFFFD0;x\uFFFDB"},
      {Terminal::Utf8, OutputKind::Data, "A\u2028\u202E\u2066\u200B\uFEFFB",
       "A\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDB"},
      // a field of 8 bytes keeps 8 columns: two Cyrillic letters of 2 bytes
      // each, or a wide letter of 3, get the spaces their bytes took
      {Terminal::Utf8, OutputKind::DataField, "\xD0\x91\xD0\xBE    ", "\xD0\x91\xD0\xBE      "},
      {Terminal::Utf8, OutputKind::DataField, "\u5F20     ", "\u5F20      "},
      {Terminal::Ascii, OutputKind::DataField, "\xD0\x91\xD0\xBE    ", "??      "},
      {Terminal::Utf8, OutputKind::DataField, "J\x82r\x93me  ",
       "J\u00E9r\u00F4me  "},                                                 // code page 437
      {Terminal::Utf8, OutputKind::Data, "A\u2027\u2030\u2065\u206A\u00A0B",  // neighbours stay
       "A\u2027\u2030\u2065\u206A\u00A0B"},
      {Terminal::Ascii, OutputKind::Program, "\xCD ok\r\n", "? ok\r\n"},
      {Terminal::Ascii, OutputKind::Data, "\x1b\x82", "??"},
  };
  for (const auto& c : cases) {
    pieces.clear();
    OutputBuffer output = Make(c.terminal);
    output.Write(c.bytes, c.kind);
    EXPECT_EQ(output.Flush(), IoError::None);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], c.shown) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TerminalOfLocale, Utf8LocalesGetUtf8AndOthersAscii) {
  EXPECT_EQ(TerminalOfLocale("C.UTF-8"), Terminal::Utf8);
  EXPECT_EQ(TerminalOfLocale("de_DE.utf8"), Terminal::Utf8);
  EXPECT_EQ(TerminalOfLocale("en_US.Utf-8@euro"), Terminal::Utf8);
  EXPECT_EQ(TerminalOfLocale("C"), Terminal::Ascii);
  EXPECT_EQ(TerminalOfLocale("fr_FR.ISO-8859-1"), Terminal::Ascii);
}

}  // namespace
}  // namespace korvelin
