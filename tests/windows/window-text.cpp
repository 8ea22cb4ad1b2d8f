// window-text --hold FILE: waits until FILE is gone (run on a Wine desktop,
// it keeps the desktop open).
// window-text DESKTOP TITLE: what the top-level windows titled TITLE on the
// desktop DESKTOP show: for each, its title, then each child control as
// "class: text", in UTF-8, one a line. Exit 0 if one was found, 1 if none,
// 2 on a usage or desktop error. The logon-window test reads the news window
// with it: Wine's message box copies nothing with Ctrl+C, and its controls
// have no X window of their own.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Text(HWND window) {
  // WM_GETTEXT, not GetWindowText: the controls are another process's.
  LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT got =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// A line per control; line breaks in its text become "\n", so that one
// control stays one line.
BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  wchar_t name[64] = L"";
  GetClassNameW(child, name, 64);
  std::string text = Utf8(Text(child)), escaped;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  std::printf("%s: %s\n", Utf8(name).c_str(), escaped.c_str());
  return TRUE;
}

struct Search {
  std::wstring title;
  int found = 0;
};

BOOL CALLBACK PrintIfTitled(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  // The style, not IsWindowVisible: that one sees nothing on another desktop.
  bool shown = GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE;
  if (!shown || Text(window) != search->title) return TRUE;
  ++search->found;
  std::printf("window: %s\n", Utf8(search->title).c_str());
  EnumChildWindows(window, PrintChild, 0);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--hold") {
    while (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(50);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: window-text DESKTOP TITLE | --hold FILE\n");
    return 2;
  }
  HDESK desktop = OpenDesktopW(argv[1], 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
  if (!desktop) {
    std::fprintf(stderr, "window-text: no desktop %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  Search search{argv[2]};
  EnumDesktopWindows(desktop, PrintIfTitled, reinterpret_cast<LPARAM>(&search));
  CloseDesktop(desktop);
  std::fflush(stdout);
  return search.found ? 0 : 1;
}
