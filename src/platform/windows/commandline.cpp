#include "platform/windows/commandline.h"

#include "platform/commandtail.h"
#include "platform/windows/widetext.h"

namespace korvelin {
namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

}  // namespace

std::wstring_view CommandTailOf(std::wstring_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine.front() == L'"') {
    std::size_t close = commandLine.find(L'"', 1);
    at = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    while (at < commandLine.size() && !IsBlank(commandLine[at])) ++at;
  }
  while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
  return commandLine.substr(at);
}

HostText CommandTailText(std::wstring_view commandLine) {
  // Caseless, as on every host: the tail is upper-cased anyway.
  return CutCommandTail(TextFromUnicode(UnicodeOfWide(CommandTailOf(commandLine)), Case::Caseless));
}

}  // namespace korvelin
