#pragma once
// Text as the hosts around the program write it, and as the program keeps it.
// Inside, texts are code page 437 bytes. A text with a character that code
// page 437 lacks stays UTF-8, so that it never merges with another text; a
// text is taken as UTF-8 exactly when it is valid UTF-8 with a byte above
// 0x7F, which legacy code page 437 names in practice never are.

#include <optional>
#include <string>
#include <string_view>

namespace korvelin {

// Text in the program's bytes: code page 437, or UTF-8 when Utf8.
struct HostText {
  std::string Bytes;
  bool Utf8 = false;
};

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
std::optional<std::u32string> DecodeUtf8(std::string_view bytes);
std::string EncodeUtf8(std::u32string_view chars);
// Each byte's character; control bytes stay the ASCII controls.
std::u32string DecodeCp437(std::string_view bytes);
// False when a character has no code page 437 byte (control glyphs such as
// U+263A are not taken: they would become control bytes). With Caseless, a
// capital the page lacks (Ô) may stand as its small letter (ô): for texts
// that are upper-cased anyway, such as the command tail.
enum class Case { Kept, Caseless };
bool EncodeCp437(std::u32string_view chars, std::string& bytes, Case letterCase = Case::Kept);
// For texts written in this source as UTF-8: each character becomes its code
// page 437 byte (ASCII stays as it is; a character outside the page becomes ?,
// and a text that is not UTF-8 becomes all question marks).
std::string Cp437FromUtf8(std::string_view text);

// The program's text for characters from a host: code page 437 when every
// character has a form there, UTF-8 otherwise.
HostText TextFromUnicode(std::u32string_view chars, Case letterCase = Case::Kept);
// The same for bytes from a host that writes UTF-8; bytes that are not
// valid UTF-8 (a legacy 8-bit locale) are taken as code page 437.
HostText TextFromHostBytes(std::string_view bytes, Case letterCase = Case::Kept);

// True when the bytes are UTF-8 with at least one byte above 0x7F.
bool IsUtf8Text(std::string_view bytes);
// The characters of a program text: UTF-8 when IsUtf8Text, code page 437 otherwise.
std::u32string UnicodeOfText(std::string_view bytes);

// Characters that steer a terminal or reorder, hide or break the text
// around them: the C1 controls (CSI, OSC, ST, NEL), the line and paragraph
// separators, the bidirectional embeddings, overrides and isolates, the
// zero-width and direction marks, and the byte-order mark.
bool IsInvisibleFormat(char32_t c);
// A program text (code page 437, or UTF-8 per IsUtf8Text) as UTF-8 that
// cannot steer a terminal: every control or format character is shown as
// \xHH or \u{HHHH}.
std::string ShownAsUnicode(std::string_view text);

// Simple case folding for the scripts user and file names are written in
// (Latin, Greek, Cyrillic, Armenian): both cases give the same character.
char32_t FoldCase(char32_t c);

// The upper-case partner of a letter that FoldCase pairs with one; any other
// character unchanged. Two texts map to the same upper case only when they
// differ in case alone.
char32_t UpperCase(char32_t c);

// Length of the longest prefix of at most limit bytes that does not end
// inside a UTF-8 sequence.
std::size_t Utf8PrefixLength(std::string_view bytes, std::size_t limit);

}  // namespace korvelin
