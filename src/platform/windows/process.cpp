// The process around the run: its command line, environment and program
// path.

#include <algorithm>
#include <memory>

#include "platform/commandtail.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowshost.h"

namespace korvelin {
namespace windows {
namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

// Asks a Win32 function that fills a buffer of a given size and answers the
// length it needs, until the buffer is large enough; empty when it fails.
template <typename Query>
std::wstring GrownString(Query query) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = query(text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(std::max<std::size_t>(n, text.size() * 2));
  }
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

WindowsPlatform::WindowsPlatform(HostText tail)
    : HostBase(MakeStandardOutput()), tail_(std::move(tail)) {}

WindowsPlatform::~WindowsPlatform() {
  FlushAndCloseAll();
}

std::string WindowsPlatform::FindProgramPath() {
  std::wstring path = GrownString([](wchar_t* buffer, DWORD size) {
    // A full buffer is a cut path: ask again with more room.
    DWORD n = ::GetModuleFileNameW(nullptr, buffer, size);
    return n == size ? size : n;
  });
  return TextOfWide(path).Bytes;
}

// Reads through one handle opened for ordinary I/O are done one after the
// other, however many threads ask.
ReadPlan WindowsPlatform::PlanReads() {
  return {};
}

void WindowsPlatform::LowerThreadPriority() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

std::string WindowsPlatform::Environment(std::string_view name) {
  std::wstring wideName = WideOfText(name);
  std::wstring value = GrownString([&wideName](wchar_t* buffer, DWORD size) {
    return ::GetEnvironmentVariableW(wideName.c_str(), buffer, size);
  });
  return TextOfWide(value).Bytes;
}

}  // namespace windows

// The command line is the caller's own string: the argument list that the C
// runtime split from it is not used.
std::unique_ptr<Platform> MakeHostPlatform(int, const char* const*) {
  windows::InstallBreakHandler();
  return std::make_unique<windows::WindowsPlatform>(windows::CommandTailText(::GetCommandLineW()));
}

}  // namespace korvelin
