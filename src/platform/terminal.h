#pragma once
// What a terminal is sent for the program's output, on every host.

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvelin {

enum class Terminal { None, Utf8, Ascii };

// The bytes to send: unchanged when the output is no terminal; otherwise in
// the terminal's character set (? for what an ASCII terminal cannot show).
// Data never steers the terminal: every control byte in it (0x00-0x1F,
// 0x7F) shows as its code page 437 glyph. Program text keeps its line ends
// and bell. Data that is UTF-8 (a name with characters that code page 437
// lacks) is shown as those characters, but for the ones that steer a
// terminal or reorder or hide text (C1 controls, bidirectional marks,
// zero-width characters), which show as U+FFFD.
std::string ForTerminal(std::string_view bytes, OutputKind kind, Terminal terminal);

// The terminal kind that a locale setting (LC_ALL, LC_CTYPE or LANG, the
// first one set) asks for.
Terminal TerminalOfLocale(std::string_view locale);

}  // namespace korvelin
