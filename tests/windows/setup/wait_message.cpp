// setup_wait_message TITLE TEXT [OWNER]: waits (up to 30 s) until a message
// box titled TITLE that shows TEXT is on the screen; exit code 0 when it is.
// With OWNER, the box must also belong to a window titled OWNER (of any
// process) that still answers messages while the box is up.
// The setup's background window is titled "Setup" as its message boxes are,
// so a robot script waits with this before it answers such a box.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  std::string title;
  std::string text;
  bool found = false;
  HWND box = nullptr;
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
  if (search->found) search->box = window;
  return !search->found;
}

// The box's owner is titled `title` and handles a message sent to it.
bool OwnedByLiveWindow(HWND box, const std::string& title) {
  HWND owner = GetWindow(box, GW_OWNER);
  char text[256] = {};
  if (owner) GetWindowTextA(owner, text, sizeof text);
  if (!owner || title != text) {
    std::fprintf(stderr, "the box's owner is %s\n", owner ? ("\"" + std::string(text) + "\"").c_str() : "none");
    return false;
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(owner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result)) {
    std::fprintf(stderr, "the box's owner \"%s\" does not answer\n", text);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  Search search{argv[1], argv[2]};
  for (int i = 0; i < 300 && !search.found; ++i) {
    EnumWindows(IsTheBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  if (!search.found) return 1;
  return argc == 4 && !OwnedByLiveWindow(search.box, argv[3]) ? 1 : 0;
}
