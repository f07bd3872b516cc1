// Prints the texts of a top-level window with the given title and of all its child windows, one per line
// (Wine shares windows between the processes of a prefix). Exit code 1 when there is no such window.
// Usage: windows_read_dialog <title>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void print(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  if (text.empty()) return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  std::printf("%s\n", out.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HWND dialog = FindWindowW(nullptr, argv[1]);
  if (dialog == nullptr) return 1;
  print(dialog);
  EnumChildWindows(
      dialog, [](HWND child, LPARAM) -> BOOL {
        print(child);
        return TRUE;
      },
      0);
  return 0;
}
