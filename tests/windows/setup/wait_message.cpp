// setup_wait_message TITLE TEXT: waits (up to 30 s) until a message box
// titled TITLE that shows TEXT is on the screen; exit code 0 when it is.
// The setup's background window is titled "Setup" as its message boxes are,
// so a robot script waits with this before it answers such a box.
#include <windows.h>

#include <string>

namespace {

struct Search {
  std::string title;
  std::string text;
  bool found = false;
};

BOOL CALLBACK HasText(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  char text[1024] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000,
                      &length);
  if (search->text == text) search->found = true;
  return !search->found;
}

BOOL CALLBACK IsTheBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  char title[256] = {};
  char name[64] = {};
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, name, sizeof name);
  if (IsWindowVisible(window) && search->title == title && std::string(name) == "#32770")
    EnumChildWindows(window, HasText, param);
  return !search->found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Search search{argv[1], argv[2]};
  for (int i = 0; i < 300 && !search.found; ++i) {
    EnumWindows(IsTheBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  return search.found ? 0 : 1;
}
