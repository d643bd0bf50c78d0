// ombdialoghost: runs the compression dialog over an image file and prints
// its outcome (README.md beside this file).
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "dialog_session.h"
#include "resources/resource_ids.h"

namespace {

// Every preview starts from a Preview command posted to its page (after
// the page's set-up, a change's timer, the Preview button). Announcing each
// one as it is taken from the queue lets a robot in another process count
// previews while the dialog is up: "preview page=image" or "page=thumbnail".
LRESULT CALLBACK AnnouncePreviews(int code, WPARAM removed, LPARAM message) {
  const MSG* msg = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && msg->message == WM_COMMAND &&
      LOWORD(msg->wParam) == IDC_PREVIEW_BUTTON && GetDlgItem(msg->hwnd, IDC_PREVIEW_BUTTON) == nullptr) {
    const char* page = GetDlgItem(msg->hwnd, IDC_CREATE_THUMBNAIL) ? "image" : "thumbnail";
    std::cout << "preview page=" << page << std::endl;
  }
  return CallNextHookEx(nullptr, code, removed, message);
}

}  // namespace

int main(int argc, char** argv) {
  // --announce-previews is the program's own; the rest is the session's.
  bool announce = false;
  std::vector<char*> arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--announce-previews") {
      announce = true;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  dialoghost::SessionOptions options;
  std::string error;
  if (!dialoghost::ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), &options, &error)) {
    std::cerr << "ombdialoghost: " << error << "\n"
              << "usage: ombdialoghost IMAGE [--gray] [--host-known] [--fail-alloc-after N]"
                 " [--dump-preview FILE] [--global-bytes] [--announce-previews]\n";
    return 2;
  }
  dialoghost::DialogSession session;
  if (!session.Prepare(options, &error)) {
    std::cerr << "ombdialoghost: " << error << "\n";
    return 2;
  }
  HHOOK announcer =
      announce ? SetWindowsHookExA(WH_GETMESSAGE, AnnouncePreviews, nullptr, GetCurrentThreadId()) : nullptr;
  session.Run(std::cout);
  if (announcer) UnhookWindowsHookEx(announcer);
  return 0;
}
