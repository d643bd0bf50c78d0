// The robot's own test program: one dialog with a control of every kind the
// robot drives, each reporting what it received in a static text beside it
// and in a line on standard output, so a robot script can check both.
//
//   robot_fixture.exe [--dump-picture FILE | --child | --blank]
//
// The picture on the right is a view of a 400 x 300 pattern that the mouse
// pans; --dump-picture writes the pattern as a BMP file. The exit code is
// the dialog's result: 0 OK, 1 Cancel (also Escape), 3 closed. The Crash
// button crashes it. --blank shows a window of one colour only, as a window
// looks that another one covers, until it is closed.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture_ids.h"

namespace {

// Shows a dialog whose controls echo what they receive, both in a text on the dialog and as a
// flushed line on standard output. The main function builds the pixel pattern, handles the
// arguments, registers the picture class and runs the dialog; FixtureProc then hands commands and
// tab notifications to their handlers, while PictureProc pans the pattern by mouse. The window
// procedures share one global state on the main thread, and the crash and the child process run on
// threads of their own. OK, Cancel and closing all pass through Finish, whose result becomes the
// exit code.
constexpr int kPatternWidth = 400;
constexpr int kPatternHeight = 300;
constexpr UINT_PTR kLaterTimer = 1;
// Differs from 0 for OK and 1 for Cancel, and also from the 2 that main returns for bad arguments
// or an unwritable picture file.
constexpr int kResultClosed = 3;
const char kPictureClass[] = "RobotFixturePicture";

// One global instance, read and changed by the window procedures on the main thread. The crash and
// child threads leave it alone, which is why it has no lock.
struct FixtureState {
  int editChanges = 0;
  // Outlives the options dialog, so reopening that dialog shows the last text accepted with OK.
  std::string optionsText = "initial";
  // The pattern coordinates of the view's top left corner, kept inside the pattern by ClampPan.
  int panX = 0, panY = 0;
  bool dragging = false;
  // The mouse position at the previous move, from which the next move's distance is taken; downAt
  // keeps the start of the drag for the report.
  POINT last{};
  int moves = 0;
  POINT downAt{};
  HWND picture = nullptr;
} state;

std::vector<uint8_t> pattern;  // bottom-up BGR rows, width a multiple of 4

// Flushes each line because output to a pipe is buffered in blocks: without it a waiting reader
// would see events late, and a crash would lose those still in the buffer.
void Report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Cuts the text at 255 characters. The zeroed buffer makes the result an empty string when the
// window has no text or cannot be read.
std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A pattern without repeats: gradients in red and green, a hash in blue,
// so every part of it is found at one place only.
void MakePattern() {
  // 400 x 300 x 3 gives 360000 bytes. A row is 1200 bytes, already a multiple of 4, so the padding
  // a bitmap row may otherwise need does not arise.
  pattern.resize(static_cast<size_t>(kPatternWidth) * kPatternHeight * 3);
  for (int y = 0; y < kPatternHeight; ++y) {
    // The top row of the picture is stored last: y 0 starts at byte 299 x 1200 = 358800, and y 299
    // at byte 0.
    uint8_t* row = pattern.data() + static_cast<size_t>(kPatternHeight - 1 - y) * kPatternWidth * 3;
    for (int x = 0; x < kPatternWidth; ++x) {
      // Unsigned arithmetic, so the products wrap around with a defined result and the pattern is
      // the same on every run.
      uint32_t hash = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
      hash ^= hash >> 13;
      // The multiplication comes before the shift, so the blue byte is the top 8 bits of the
      // 32-bit product.
      row[3 * x] = static_cast<uint8_t>(hash * 2654435761u >> 24);
      // Dividing by the height less one makes the gradient run from 0 at the top row to exactly
      // 255 at row 299; red does the same across the columns.
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / (kPatternHeight - 1));
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / (kPatternWidth - 1));
    }
  }
}

// Serves both the painting and the BMP file, so the two agree on the layout. The positive height
// marks the rows as bottom-up, as MakePattern stores them, and the image size is right only once
// the pattern has been filled.
BITMAPINFOHEADER PatternHeader() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = kPatternWidth;
  header.biHeight = kPatternHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<DWORD>(pattern.size());
  return header;
}

bool DumpPattern(const char* path) {
  BITMAPINFOHEADER header = PatternHeader();
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // The pixels follow both headers directly: 14 + 40 = 54 bytes in, which makes the whole file
  // 360054 bytes long.
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&header, sizeof header, 1, f) == 1 &&
            std::fwrite(pattern.data(), 1, pattern.size(), f) == pattern.size();
  // The close comes first in the condition so that the file is closed even after a failed write; a
  // failing close counts as failure too, since buffered data may be written only then.
  return std::fclose(f) == 0 && ok;
}

// Limits the view to the pattern: a client area 160 wide allows panX from 0 to 240. The outer
// maximum makes 0 win if the client area is larger than the pattern. Call it after each change of
// the pan offset.
void ClampPan(HWND picture) {
  RECT client{};
  GetClientRect(picture, &client);
  state.panX = std::max(0, std::min(state.panX, kPatternWidth - static_cast<int>(client.right)));
  state.panY = std::max(0, std::min(state.panY, kPatternHeight - static_cast<int>(client.bottom)));
}

// Sends the same text to the dialog and to the output, for example "drag from 50,40 moves 3 view
// 20,0", with "event " put before it in the output only.
void ShowDragState(HWND picture, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%s from %ld,%ld moves %d view %d,%d", what, state.downAt.x, state.downAt.y,
                state.moves, state.panX, state.panY);
  SetDlgItemTextA(GetParent(picture), IDC_FIXTURE_DRAG_STATE, text);
  Report(std::string("event ") + text);
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts to short keep the sign: during a captured drag the mouse can be left of or above the
  // window, and -5 would otherwise read as 65531.
  const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      BITMAPINFO info{};
      info.bmiHeader = PatternHeader();
      RECT client{};
      // The source y of a bottom-up bitmap is counted from its lower edge. With a client height of
      // 120 and panY 30, the view shows rows 30 to 149, whose lower edge is 300 - 30 - 120 = 150
      // rows up.
      GetClientRect(window, &client);
      // One pattern pixel per screen pixel, the view's corner at the pan offset.
      SetDIBitsToDevice(dc, 0, 0, client.right, client.bottom, state.panX,
                        kPatternHeight - state.panY - client.bottom, 0, kPatternHeight, pattern.data(), &info,
                        DIB_RGB_COLORS);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // With the capture, moves and the release still arrive here when the mouse leaves the
      // picture; without it a drag that ends outside would go unreported.
      SetCapture(window);
      state.dragging = true;
      state.last = state.downAt = at;
      state.moves = 0;
      return 0;
    case WM_MOUSEMOVE:
      // Also asks for the button itself, so a move that arrives with the button already up does
      // not pan.
      if (state.dragging && (wParam & MK_LBUTTON)) {
        ++state.moves;
        // Moving the mouse left from 50 to 40 adds 10 to panX, so the view moves right over the
        // pattern and the picture appears to go along with the mouse.
        state.panX += state.last.x - at.x;  // the pattern follows the mouse
        state.panY += state.last.y - at.y;
        ClampPan(window);
        // Updated even when the clamp stopped the pan, so turning back at an edge moves the
        // picture at once.
        state.last = at;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (state.dragging) {
        ReleaseCapture();
        state.dragging = false;
        ShowDragState(window, "drag");
      }
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Copies the stored text into the edit on opening and back only on OK; Cancel, which Escape also
// sends, leaves it as it was. The caller reads state.optionsText afterwards rather than the
// dialog's result.
INT_PTR CALLBACK OptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_FIXTURE_OPTIONS_EDIT, state.optionsText.c_str());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK) state.optionsText = TextOf(GetDlgItem(dialog, IDC_FIXTURE_OPTIONS_EDIT));
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

void InitDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_FIXTURE_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
  SendDlgItemMessageA(dialog, IDC_FIXTURE_SLIDER, TBM_SETTICFREQ, 16, 0);
  HWND tabs = GetDlgItem(dialog, IDC_FIXTURE_TABS);
  const char* names[] = {"First", "Second", "Third"};
  for (int i = 0; i < 3; ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(names[i]);
    SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  for (const char* colour : {"Red", "Green", "Blue"}) {
    SendDlgItemMessageA(dialog, IDC_FIXTURE_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(colour));
  }
  // The picture lies exactly on its hidden placeholder.
  RECT place{};
  GetWindowRect(GetDlgItem(dialog, IDC_FIXTURE_PICTURE_PLACE), &place);
  // Turns screen coordinates into the dialog's client coordinates, which a child window's position
  // needs. The count of 2 treats the rectangle as its two corner points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  // Depends on main having registered the picture class before it opened the dialog.
  state.picture = CreateWindowExA(WS_EX_CLIENTEDGE, kPictureClass, "", WS_CHILD | WS_VISIBLE,
                                  place.left, place.top,
                                  place.right - place.left, place.bottom - place.top, dialog, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
}

// The write through a null pointer raises an access violation on a thread with no handler for it,
// which ends the whole process with that status as its exit code.
DWORD WINAPI CrashThread(void*) {
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

// The system's folder picker and save dialog, as a setup program uses them.
void ChooseFolder(HWND dialog) {
  char name[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = dialog;
  info.pszDisplayName = name;
  info.lpszTitle = "Choose the fixture's folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  // Blocks until the picker closes and gives null on Cancel. The returned item list belongs to the
  // caller, who frees it below whether or not it could be turned into a path.
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  char path[MAX_PATH] = {};
  if (chosen && SHGetPathFromIDListA(chosen, path)) {
    Report(std::string("event folder ") + path);
  } else {
    Report("event folder none");
  }
  if (chosen) CoTaskMemFree(chosen);
}

void SaveFile(HWND dialog) {
  char path[MAX_PATH] = {};
  OPENFILENAMEA save{};
  save.lStructSize = sizeof save;
  save.hwndOwner = dialog;
  // Pairs of description and pattern, ended by an extra null: the second is the literal's own
  // terminator.
  save.lpstrFilter = "Text files\0*.txt\0";
  // Both input and output: the empty string means that no file name is proposed, and the chosen
  // path is written back here.
  save.lpstrFile = path;
  save.nMaxFile = sizeof path;
  save.lpstrTitle = "Save the fixture's file";
  save.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameA(&save)) {
    Report("event save none");
    return;
  }
  std::FILE* f = std::fopen(path, "wb");
  if (f) {
    std::fputs("saved by the robot fixture\n", f);
    std::fclose(f);
  }
  Report(std::string("event save ") + path);
}

// A program started by this one that asks a question of its own, as an
// uninstaller started by a setup does: this program again, with --child.
DWORD WINAPI ChildThread(void*) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The quotes keep a path with spaces together as the program name.
  std::string commandLine = std::string("\"") + self + "\" --child";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The command line parameter is a writable buffer, so the string's own storage is passed rather
  // than a constant.
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    Report("event child none");
    return 0;
  }
  // Ended with this program, so that a robot that ends the fixture leaves
  // no question of the child on the screen.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The job's only handle stays open in this thread while it waits. If the fixture ends in the
  // meantime, the system closes that handle and the limit ends the child with it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) {
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, info.hProcess);
  }
  CloseHandle(info.hThread);
  // An endless wait is acceptable here because this is not the dialog's thread: the dialog goes on
  // answering while the child's question is open.
  WaitForSingleObject(info.hProcess, INFINITE);
  if (job) CloseHandle(job);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  // The child returns its message box's answer as its exit code, so OK is reported as 1 and Cancel
  // as 2.
  Report("event child answer " + std::to_string(code));
  return 0;
}

// The common end of OK, Cancel and closing. It reads every control before EndDialog and writes one
// line such as "result=0 edit=abc option=on slider=9 tab=0 colour=Red options=initial"; scripts
// can match parts of it, so the names and their order matter.
void Finish(HWND dialog, int result) {
  KillTimer(dialog, kLaterTimer);
  const bool option = IsDlgButtonChecked(dialog, IDC_FIXTURE_CHECK) == BST_CHECKED;
  Report("result=" + std::to_string(result) + " edit=" + TextOf(GetDlgItem(dialog, IDC_FIXTURE_EDIT)) +
         " option=" + (option ? "on" : "off") +
         " slider=" + std::to_string(SendDlgItemMessageA(dialog, IDC_FIXTURE_SLIDER, TBM_GETPOS, 0, 0)) +
         " tab=" + std::to_string(SendDlgItemMessageA(dialog, IDC_FIXTURE_TABS, TCM_GETCURSEL, 0, 0)) +
         " colour=" + TextOf(GetDlgItem(dialog, IDC_FIXTURE_COMBO)) + " options=" + state.optionsText);
  EndDialog(dialog, result);
}

void OnCommand(HWND dialog, int id, int code) {
  char text[128];
  switch (id) {
    case IDC_FIXTURE_EDIT:
      // An edit control also sends commands for focus and other events; only a change of the text
      // counts. The counter rises before it is printed, so the first change shows "changes 1".
      if (code == EN_CHANGE) {
        std::snprintf(text, sizeof text, "changes %d", ++state.editChanges);
        SetDlgItemTextA(dialog, IDC_FIXTURE_EDIT_CHANGES, text);
        Report("event edit " + TextOf(GetDlgItem(dialog, IDC_FIXTURE_EDIT)));
      }
      break;
    case IDC_FIXTURE_CHECK: {
      const bool on = IsDlgButtonChecked(dialog, IDC_FIXTURE_CHECK) == BST_CHECKED;
      SetDlgItemTextA(dialog, IDC_FIXTURE_CHECK_STATE, on ? "option on" : "option off");
      Report(on ? "event option on" : "event option off");
      break;
    }
    case IDC_FIXTURE_MESSAGE: {
      // Does not return until the box is answered, so the text and the event appear only
      // afterwards: "answer 1" for OK, "answer 2" for Cancel.
      const int answer = MessageBoxA(dialog, "Hello from the fixture.\nAnswer me.", "Fixture message",
                                     MB_OKCANCEL | MB_ICONINFORMATION);
      std::snprintf(text, sizeof text, "answer %d", answer);
      SetDlgItemTextA(dialog, IDC_FIXTURE_ANSWER, text);
      Report(std::string("event ") + text);
      break;
    }
    case IDC_FIXTURE_COMBO:
      if (code == CBN_SELCHANGE) {
        const std::string colour = "colour " + TextOf(GetDlgItem(dialog, IDC_FIXTURE_COMBO));
        SetDlgItemTextA(dialog, IDC_FIXTURE_COMBO_STATE, colour.c_str());
        Report("event " + colour);
      }
      break;
    case IDC_FIXTURE_LATER:
      SetDlgItemTextA(dialog, IDC_FIXTURE_LATER_STATE, "later pending");
      // Fires once, as the WM_TIMER handler stops it. Another click within the 300 ms sets the
      // same timer again and so restarts the wait.
      SetTimer(dialog, kLaterTimer, 300, nullptr);
      break;
    case IDC_FIXTURE_OPTIONS:
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_FIXTURE_OPTIONS), dialog, OptionsProc, 0);
      Report("event options " + state.optionsText);
      break;
    case IDC_FIXTURE_CRASH:
      // A program that crashes under the robot, which must not wait for it.
      // (Not in the dialog procedure: Wine catches what a window procedure
      // throws and lets the program go on.)
      CreateThread(nullptr, 0, CrashThread, nullptr, 0, nullptr);
      break;
    case IDC_FIXTURE_FOLDER:
      ChooseFolder(dialog);
      break;
    case IDC_FIXTURE_SAVE:
      SaveFile(dialog);
      break;
    case IDC_FIXTURE_APPLY:
      Report("event apply");
      break;
    case IDC_FIXTURE_CHILD:
      // Closing the handle does not stop the thread; it only gives up a reference that nothing
      // here needs.
      CloseHandle(CreateThread(nullptr, 0, ChildThread, nullptr, 0, nullptr));
      break;
    case IDOK:
      Finish(dialog, 0);
      break;
    case IDCANCEL:
      Finish(dialog, 1);
      break;
  }
}

INT_PTR OnNotify(HWND dialog, const NMHDR* header) {
  if (header->idFrom != IDC_FIXTURE_TABS) return FALSE;
  if (header->code == TCN_SELCHANGING) {
    // Leaving the first tab needs a yes.
    if (SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0) != 0) return FALSE;
    const int answer = MessageBoxA(dialog, "Leave the first tab?", "Fixture question", MB_YESNO | MB_ICONQUESTION);
    Report(answer == IDYES ? "event leave yes" : "event leave no");
    // A dialog procedure cannot return a notification's result directly: it is stored here and the
    // TRUE below marks it as valid. TRUE as the stored result keeps the first tab selected, FALSE
    // lets the change go on.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, answer == IDYES ? FALSE : TRUE);
    return TRUE;
  }
  if (header->code == TCN_SELCHANGE) {
    // This notification comes after the change, so the query gives the new tab, counted from 0. A
    // refused change does not get this far.
    const std::string tab = "tab " + std::to_string(SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0));
    SetDlgItemTextA(dialog, IDC_FIXTURE_TAB_STATE, tab.c_str());
    Report("event " + tab);
  }
  return FALSE;
}

INT_PTR CALLBACK FixtureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      return OnNotify(dialog, reinterpret_cast<const NMHDR*>(lParam));
    case WM_HSCROLL: {
      const int request = LOWORD(wParam);
      char text[96];
      // Asks the slider itself, because the message carries a position only for the thumb
      // requests. The "thumb" text shows both values, so a script can compare them.
      const long position = static_cast<long>(SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
      if (request == TB_THUMBPOSITION) {
        std::snprintf(text, sizeof text, "slider %ld thumb %d", position, HIWORD(wParam));
      } else if (request == TB_ENDTRACK) {
        std::snprintf(text, sizeof text, "slider %ld end", position);
      } else {
        std::snprintf(text, sizeof text, "slider %ld request %d", position, request);
      }
      SetDlgItemTextA(dialog, IDC_FIXTURE_SLIDER_STATE, text);
      Report(std::string("event ") + text);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kLaterTimer) {
        KillTimer(dialog, kLaterTimer);
        SetDlgItemTextA(dialog, IDC_FIXTURE_LATER_STATE, "later done");
      }
      return TRUE;
    // Handled here because the default for a dialog turns closing into Cancel, which would end
    // with 1 instead of 3.
    case WM_CLOSE:
      Finish(dialog, kResultClosed);
      return TRUE;
  }
  return FALSE;
}

// Destroying the window posts the quit message that ends the loop in ShowBlankWindow; without it
// the process would stay after its window had gone.
LRESULT CALLBACK BlankProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

// A borderless window that paints nothing but its background.
int ShowBlankWindow() {
  WNDCLASSA blank{};
  blank.lpfnWndProc = BlankProc;
  blank.hInstance = GetModuleHandleA(nullptr);
  blank.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  blank.lpszClassName = "RobotFixtureBlank";
  RegisterClassA(&blank);
  if (!CreateWindowExA(0, blank.lpszClassName, "Blank fixture", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr,
                       nullptr, blank.hInstance, nullptr)) {
    return 2;
  }
  // The loop ends on the quit message, which gives 0, and also on an error, which gives -1. Key
  // messages need no translation, as the window takes no text.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the arguments are read because --dump-picture writes the pattern while they are
  // being parsed.
  MakePattern();
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--dump-picture" && i + 1 < argc) {
      // Takes the next argument as the file and then carries on to the dialog, unlike --child and
      // --blank, which return from inside the loop. Without a file name the option falls through
      // to the usage message.
      if (!DumpPattern(argv[++i])) {
        std::fprintf(stderr, "robot_fixture: cannot write %s\n", argv[i]);
        return 2;
      }
    } else if (std::string(argv[i]) == "--child") {
      return MessageBoxA(nullptr, "Hello from the child.", "Fixture child message", MB_OKCANCEL);
    } else if (std::string(argv[i]) == "--blank") {
      return ShowBlankWindow();
    } else {
      std::fprintf(stderr, "usage: robot_fixture [--dump-picture FILE | --child | --blank]\n");
      return 2;
    }
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // for the folder picker
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_TAB_CLASSES};
  // The slider, the tabs and the picture need their window classes registered before the dialog is
  // created, so this and the registration below must stay ahead of DialogBoxParamA.
  InitCommonControlsEx(&controls);
  WNDCLASSA picture{};
  picture.lpfnWndProc = PictureProc;
  picture.hInstance = GetModuleHandleA(nullptr);
  picture.hCursor = LoadCursor(nullptr, IDC_ARROW);
  picture.lpszClassName = kPictureClass;
  RegisterClassA(&picture);
  // Written just before the dialog is created, so it shows that the arguments were accepted, not
  // that the window is already there.
  Report("event ready");
  const INT_PTR result =
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_FIXTURE), nullptr, FixtureProc, 0);
  return static_cast<int>(result);
}
