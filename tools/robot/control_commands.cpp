// Robot commands that use controls as a person would: typing, clicking,
// moving sliders, choosing tabs and list entries, keys, dragging the mouse,
// answering message boxes; and the checks of what the controls show.
//
// Under Wine a window of another process gets WM_SETTEXT, WM_GETTEXT and
// the list-box and combo-box string messages with their data carried
// across, but not WM_NOTIFY nor the pointers of tab-control messages: tab
// items are read through memory placed in the program (RemoteMemory) and
// tabs are changed by clicking them, so the program's own tab control
// sends its notifications.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "remote_memory.h"
#include "robot.h"
#include "script_text.h"
#include "window_search.h"

namespace robot {
namespace {

constexpr DWORD kPollMs = 20;

struct NamedKey {
  const char* name;
  WORD key;
};

constexpr NamedKey kKeys[] = {
    {"Escape", VK_ESCAPE}, {"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Tab", VK_TAB},
    {"Space", VK_SPACE},   {"Left", VK_LEFT},    {"Right", VK_RIGHT},   {"Up", VK_UP},
    {"Down", VK_DOWN},     {"Home", VK_HOME},    {"End", VK_END},       {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT}, {"Delete", VK_DELETE}, {"Backspace", VK_BACK}, {"F1", VK_F1},
};

struct NamedButton {
  const char* name;
  int id;
};

constexpr NamedButton kButtons[] = {
    {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO},
};

// The messages of WaitHandled that have been handled, by ticket. A callback
// can come long after its WaitHandled has stopped waiting (the message
// opened a modal window and returned when that closed), so it must not
// point into a stack frame that is gone: it names its ticket instead.
std::set<ULONG_PTR> handledTickets;
ULONG_PTR lastTicket = 0;

VOID CALLBACK MarkHandled(HWND, UINT, ULONG_PTR ticket, LRESULT) { handledTickets.insert(ticket); }

bool IsComboBox(HWND control) {
  std::string name = ClassNameOf(control);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "combobox";
}

}  // namespace

LRESULT Robot::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, options_.timeoutMs, &result)) {
    throw CommandFailed("the program did not answer within " + std::to_string(options_.timeoutMs) + " ms");
  }
  return static_cast<LRESULT>(result);
}

std::string Robot::Text(HWND control) {
  std::string text;
  if (!ReadText(control, options_.timeoutMs, &text)) throw CommandFailed("the control did not give its text");
  return text;
}

static int Depth(HWND root, HWND window) {
  int depth = 0;
  for (HWND w = window; w && w != root; w = GetParent(w)) ++depth;
  return depth;
}

// The control with the identifier below root. Identifiers repeat: on the
// pages of a tabbed dialog, and inside composite controls (the file list of
// the save dialog has a child with the Save button's id 1). The one on view
// counts, the nearest to root first (then the first in window order); else
// the first one on a page that is on view; else the first one.
static HWND ControlWithId(HWND root, int id) {
  const std::vector<HWND> controls = DescendantsWithId(root, id);
  HWND nearest = nullptr;
  for (HWND control : controls) {
    if (IsWindowVisible(control) && (!nearest || Depth(root, control) < Depth(root, nearest))) {
      nearest = control;
    }
  }
  if (nearest) return nearest;
  for (HWND control : controls) {
    if (IsWindowVisible(GetParent(control))) return control;
  }
  return controls.empty() ? nullptr : controls.front();
}

// The window shown at a place: "X,Y" in root's window coordinates, or the
// centre of a control (typically a hidden placeholder). Null when there is
// no such control yet.
static HWND WindowAtPlace(HWND root, const std::string& place) {
  long long x = 0, y = 0, id = 0;
  const size_t comma = place.find(',');
  if (comma != std::string::npos && ParseInteger(place.substr(0, comma), &x) &&
      ParseInteger(place.substr(comma + 1), &y)) {
    RECT base{};
    GetWindowRect(root, &base);
    return VisibleWindowAt(root, POINT{base.left + static_cast<LONG>(x), base.top + static_cast<LONG>(y)});
  }
  if (!ParseInteger(place, &id)) throw CommandFailed("at: takes a control id or X,Y: at:" + place);
  HWND placeholder = ControlWithId(root, static_cast<int>(id));
  if (!placeholder) return nullptr;
  RECT r{};
  GetWindowRect(placeholder, &r);
  return VisibleWindowAt(root, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

HWND Robot::FindControl(const std::string& selector) {
  long long id = 0;
  const bool byPlace = selector.compare(0, 3, "at:") == 0;
  if (selector != "self" && !byPlace && !ParseInteger(selector, &id)) {
    throw CommandFailed("a control is a number, at:ID, at:X,Y or self: " + selector);
  }
  const DWORD start = GetTickCount();
  for (;;) {
    // Looked up again each round: a dialog that is closing hands the view
    // back to the window below it.
    HWND root = Window();
    if (selector == "self") return root;
    HWND found = byPlace ? WindowAtPlace(root, selector.substr(3)) : ControlWithId(root, static_cast<int>(id));
    if (found) return found;
    if (GetTickCount() - start >= options_.settleMs) return nullptr;
    Sleep(kPollMs);
  }
}

HWND Robot::Control(const std::string& selector, bool forAction) {
  HWND control = FindControl(selector);
  if (!control) throw CommandFailed("no control " + selector + " in the window");
  if (!forAction) return control;
  const DWORD start = GetTickCount();
  while (!(IsWindowVisible(control) && IsWindowEnabled(control))) {
    if (GetTickCount() - start >= options_.settleMs) {
      throw CommandFailed("control " + selector + (IsWindowVisible(control) ? " is disabled" : " is hidden"));
    }
    Sleep(kPollMs);
  }
  return control;
}

// Sends a message that may open a modal window (a message box, a dialog):
// returns once the message has been handled or a new window of the program
// has appeared, whichever comes first. Fails when neither happens in time.
static void WaitHandled(HWND target, UINT message, WPARAM wParam, LPARAM lParam, DWORD processId,
                        DWORD timeoutMs) {
  const std::vector<HWND> before = VisibleTopLevelWindows(processId);
  const ULONG_PTR ticket = ++lastTicket;
  if (!SendMessageCallbackA(target, message, wParam, lParam, MarkHandled, ticket)) {
    throw CommandFailed("the message could not be sent");
  }
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);  // runs callbacks
    if (handledTickets.erase(ticket)) return;
    for (HWND window : VisibleTopLevelWindows(processId)) {
      if (std::find(before.begin(), before.end(), window) == before.end()) return;
    }
    if (GetTickCount() - start >= timeoutMs) {
      throw CommandFailed("the program did not handle it within " + std::to_string(timeoutMs) + " ms");
    }
    Sleep(kPollMs / 4);
  }
}

// ---- text

void Robot::SetText(const Words& args) {
  HWND control = Control(args[0], true);
  if (!Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[1].c_str()))) {
    throw CommandFailed("the control refused the text");
  }
}

void Robot::Type(const Words& args) {
  HWND control = Control(args[0], true);
  // A person selects what the box holds and types over it.
  Send(control, EM_SETSEL, 0, -1);
  for (char c : args[1]) Send(control, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Robot::ExpectText(const Words& args) {
  HWND control = Control(args[0], false);
  Expect(options_.settleMs, Quoted(args[1]), [&](std::string* found) {
    const std::string text = Text(control);
    *found = Quoted(text);
    return text == args[1];
  });
}

void Robot::ExpectTextStart(const Words& args) {
  HWND control = Control(args[0], false);
  Expect(options_.settleMs, "a text beginning with " + Quoted(args[1]), [&](std::string* found) {
    const std::string text = Text(control);
    *found = Quoted(text);
    return text.compare(0, args[1].size(), args[1]) == 0;
  });
}

void Robot::WaitText(const Words& args) {
  HWND control = Control(args[0], false);
  const DWORD timeout = args.size() > 2 ? Milliseconds(args[2]) : options_.timeoutMs;
  Expect(timeout, Quoted(args[1]), [&](std::string* found) {
    const std::string text = Text(control);
    *found = Quoted(text);
    return text == args[1];
  });
}

void Robot::PrintText(const Words& args) {
  const std::string text = Text(Control(args[0], false));
  log_ << "  text of " << args[0] << ": " << Quoted(text) << std::endl;
  if (args.size() > 1) SetVariable(args[1], text);
}

void Robot::ExpectNumber(const Words& args) { NumberWithin(Control(args[0], false), args[1], options_.settleMs); }

void Robot::WaitNumber(const Words& args) {
  NumberWithin(Control(args[0], false), args[1], args.size() > 2 ? Milliseconds(args[2]) : options_.timeoutMs);
}

void Robot::NumberWithin(HWND control, const std::string& number, DWORD timeoutMs) {
  const long long wanted = Integer(number);
  // The digits of the text make the number: "12,345 Kb " reads 12345.
  Expect(timeoutMs, "the number " + number, [&](std::string* found) {
    const std::string text = Text(control);
    std::string digits;
    for (char c : text) {
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    *found = Quoted(text);
    long long value = 0;
    return !digits.empty() && digits.size() < 19 && ParseInteger(digits, &value) && value == wanted;
  });
}

// ---- sliders, buttons, check boxes

void Robot::Slider(const Words& args) {
  HWND slider = Control(args[0], true);
  const long long position = Integer(args[1]);
  // TBM_SETPOS moves the thumb without telling the parent; a person's drag
  // ends with these two scroll notifications.
  const UINT scroll = (GetWindowLongA(slider, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  Send(slider, TBM_SETPOS, TRUE, static_cast<LPARAM>(position));
  HWND parent = GetParent(slider);
  Send(parent, scroll, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(position)),
       reinterpret_cast<LPARAM>(slider));
  Send(parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

void Robot::ExpectSlider(const Words& args) {
  HWND slider = Control(args[0], false);
  const long long wanted = Integer(args[1]);
  Expect(options_.settleMs, "position " + args[1], [&](std::string* found) {
    const LRESULT position = Send(slider, TBM_GETPOS, 0, 0);
    *found = std::to_string(position);
    return position == wanted;
  });
}

static bool IsPushButton(HWND control) {
  const LONG type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
  return lstrcmpiA(ClassNameOf(control).c_str(), "button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The push button with the identifier that a person could press, the
// nearest to root; null when there is none. A label or a composite
// control's child may share a button's identifier (the save dialog's Save
// button and a child of its file list), but a click means the button.
static HWND PushButtonWithId(HWND root, int id) {
  HWND nearest = nullptr;
  for (HWND control : DescendantsWithId(root, id)) {
    if (IsPushButton(control) && IsWindowVisible(control) && IsWindowEnabled(control) &&
        (!nearest || Depth(root, control) < Depth(root, nearest))) {
      nearest = control;
    }
  }
  return nearest;
}

void Robot::Click(const Words& args) {
  HWND control = Control(args[0], true);
  long long id = 0;
  if (ParseInteger(args[0], &id)) {
    if (HWND button = PushButtonWithId(Window(), static_cast<int>(id))) control = button;
  }
  WaitHandled(control, BM_CLICK, 0, 0, ProgramId(), options_.timeoutMs);
}

void Robot::ClickPoint(HWND window, LPARAM point) {
  WaitHandled(window, WM_LBUTTONDOWN, MK_LBUTTON, point, ProgramId(), options_.timeoutMs);
  PostMessageA(window, WM_LBUTTONUP, 0, point);
}

void Robot::ClickAt(const Words& args) {
  HWND window = Control(args[0], true);
  const long long x = Integer(args[1]), y = Integer(args[2]);
  ClickPoint(window,
             MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y))));
}

void Robot::ExpectCheckState(HWND box, bool on) {
  Expect(options_.settleMs, on ? "on" : "off", [&](std::string* found) {
    const bool checked = Send(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    *found = checked ? "on" : "off";
    return checked == on;
  });
}

void Robot::Check(const Words& args) {
  HWND box = Control(args[0], true);
  const bool on = YesNo(args[1]);
  if ((Send(box, BM_GETCHECK, 0, 0) == BST_CHECKED) != on) {
    WaitHandled(box, BM_CLICK, 0, 0, ProgramId(), options_.timeoutMs);
  }
  ExpectCheckState(box, on);
}

void Robot::ExpectChecked(const Words& args) { ExpectCheckState(Control(args[0], false), YesNo(args[1])); }

void Robot::ExpectEnabled(const Words& args) {
  HWND control = Control(args[0], false);
  const bool wanted = YesNo(args[1]);
  Expect(options_.settleMs, wanted ? "enabled" : "disabled", [&](std::string* found) {
    const bool enabled = IsWindowEnabled(control) != FALSE;
    *found = enabled ? "enabled" : "disabled";
    return enabled == wanted;
  });
}

void Robot::ExpectVisible(const Words& args) {
  const bool wanted = YesNo(args[1]);
  // Visible means a control with the identifier is on view; hidden that
  // none is (another page may have one that is hidden with its page).
  Expect(options_.settleMs, wanted ? "visible" : "hidden", [&](std::string* found) {
    HWND control = FindControl(args[0]);
    if (!control) throw CommandFailed("no control " + args[0] + " in the window");
    const bool visible = IsWindowVisible(control) != FALSE;
    *found = visible ? "visible" : "hidden";
    return visible == wanted;
  });
}

// ---- tabs and lists

void Robot::Tab(const Words& args) {
  HWND tabs = Control(args[0], true);
  const long long index = Integer(args[1]);
  const LRESULT count = Send(tabs, TCM_GETITEMCOUNT, 0, 0);
  if (index < 0 || index >= count) {
    throw CommandFailed("no tab " + args[1] + " (" + std::to_string(count) + " tabs)");
  }
  RemoteMemory item(tabs, sizeof(RECT));
  RECT r{};
  if (!item.Valid() || !Send(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), item.Address()) ||
      !item.Read(&r, sizeof r)) {
    throw CommandFailed("cannot read the rectangle of tab " + args[1]);
  }
  const LPARAM point = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // The press selects (and may ask a question first); the release follows
  // through the queue, also into the question's modal loop.
  ClickPoint(tabs, point);
}

void Robot::ExpectTab(const Words& args) {
  HWND tabs = Control(args[0], false);
  const long long wanted = Integer(args[1]);
  Expect(options_.settleMs, "tab " + args[1], [&](std::string* found) {
    const LRESULT selected = Send(tabs, TCM_GETCURSEL, 0, 0);
    *found = "tab " + std::to_string(selected);
    return selected == wanted;
  });
}

// The texts of a tab control's items, read through memory in the program.
static std::vector<std::string> TabItems(HWND tabs, DWORD timeoutMs) {
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutA(tabs, TCM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, timeoutMs, &count)) {
    throw CommandFailed("the tab control did not answer");
  }
  constexpr size_t kTextBytes = 256;
  RemoteMemory memory(tabs, sizeof(TCITEMA) + kTextBytes);
  if (!memory.Valid()) throw CommandFailed("no memory in the program for the tab items");
  std::vector<std::string> items;
  for (DWORD_PTR i = 0; i < count; ++i) {
    TCITEMA query{};
    query.mask = TCIF_TEXT;
    query.pszText = reinterpret_cast<char*>(memory.Address() + sizeof(TCITEMA));
    query.cchTextMax = kTextBytes;
    std::string buffer(sizeof(TCITEMA) + kTextBytes, '\0');
    DWORD_PTR ok = 0;
    if (!memory.Write(buffer.data(), buffer.size()) || !memory.Write(&query, sizeof query) ||
        !SendMessageTimeoutA(tabs, TCM_GETITEMA, i, memory.Address(), SMTO_NORMAL, timeoutMs, &ok) || !ok ||
        !memory.Read(&buffer[0], buffer.size())) {
      throw CommandFailed("cannot read tab " + std::to_string(i));
    }
    items.push_back(std::string(buffer.c_str() + sizeof(TCITEMA)));
  }
  return items;
}

// The entries of a combo box or list box, or the items of a tab control.
// Lists are asked in the wide form: Wine carries the answer to another
// process as UTF-16 also for the ANSI call.
static std::vector<std::string> ListItems(HWND control, DWORD timeoutMs) {
  if (lstrcmpiA(ClassNameOf(control).c_str(), WC_TABCONTROLA) == 0) return TabItems(control, timeoutMs);
  const bool combo = IsComboBox(control);
  auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &result)) {
      throw CommandFailed("the list did not answer");
    }
    return static_cast<LRESULT>(result);
  };
  const LRESULT count = send(combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  std::vector<std::string> items;
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = send(combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring text(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    const LRESULT copied = send(combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(&text[0]));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    std::string narrow(text.size() * 2 + 1, '\0');
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0],
                                          static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    items.push_back(narrow);
  }
  return items;
}

void Robot::Select(const Words& args) {
  HWND list = Control(args[0], true);
  const std::vector<std::string> items = ListItems(list, options_.timeoutMs);
  auto found = std::find(items.begin(), items.end(), args[1]);
  if (found == items.end()) throw CommandFailed("no entry " + Quoted(args[1]));
  const WPARAM index = static_cast<WPARAM>(found - items.begin());
  const bool combo = IsComboBox(list);
  Send(list, combo ? CB_SETCURSEL : LB_SETCURSEL, index, 0);
  // Choosing with the mouse also tells the parent.
  const WORD code = combo ? CBN_SELCHANGE : LBN_SELCHANGE;
  Send(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), code), reinterpret_cast<LPARAM>(list));
}

void Robot::ExpectItems(const Words& args) {
  HWND list = Control(args[0], false);
  const Words wanted(args.begin() + 1, args.end());
  std::string expected;
  for (const std::string& item : wanted) expected += " " + Quoted(item);
  Expect(options_.settleMs, "the entries" + expected, [&](std::string* found) {
    const std::vector<std::string> items = ListItems(list, options_.timeoutMs);
    for (const std::string& item : items) *found += (found->empty() ? "" : " ") + Quoted(item);
    if (items.empty()) *found = "no entries";
    return items == wanted;
  });
}

// ---- the system's folder picker

// The text of the tree view's selected item, read through memory in the
// program (tree-view item messages carry pointers Wine does not marshal).
static std::string SelectedTreeItem(HWND tree, DWORD timeoutMs) {
  DWORD_PTR item = 0;
  if (!SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_NORMAL, timeoutMs, &item) || !item) {
    return std::string();
  }
  constexpr size_t kTextBytes = 512;
  RemoteMemory memory(tree, sizeof(TVITEMA) + kTextBytes);
  if (!memory.Valid()) throw CommandFailed("no memory in the program for the tree's item");
  TVITEMA query{};
  query.mask = TVIF_TEXT;
  query.hItem = reinterpret_cast<HTREEITEM>(item);
  query.pszText = reinterpret_cast<char*>(memory.Address() + sizeof(TVITEMA));
  query.cchTextMax = kTextBytes;
  DWORD_PTR ok = 0;
  if (!memory.Write(&query, sizeof query) ||
      !SendMessageTimeoutA(tree, TVM_GETITEMA, 0, memory.Address(), SMTO_NORMAL, timeoutMs, &ok) || !ok) {
    return std::string();
  }
  std::string buffer(sizeof(TVITEMA) + kTextBytes, '\0');
  if (!memory.Read(&buffer[0], buffer.size())) return std::string();
  return std::string(buffer.c_str() + sizeof(TVITEMA));
}

void Robot::ChooseFolder(const Words& args) {
  HWND picker = Window();
  HWND tree = DescendantOfClass(picker, "SysTreeView32");
  if (!tree) throw CommandFailed("the current window has no folder tree");
  std::string folder = args[0];
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const size_t separator = folder.find_last_of("\\/");
  const std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
  const DWORD timeout = args.size() > 1 ? Milliseconds(args[1]) : options_.timeoutMs;
  RemoteMemory path(picker, folder.size() + 1);
  if (!path.Valid() || !path.Write(folder.c_str(), folder.size() + 1)) {
    throw CommandFailed("no memory in the program for the path");
  }
  // The picker fills its tree as it opens and may ignore a selection that
  // comes before; it also rebuilds parts of the tree when the shell reports
  // changes to folders. Ask until its tree shows the folder selected.
  Expect(timeout, "the tree on " + Quoted(last), [&](std::string* found) {
    if (!Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)) {
      *found = "an empty tree";
      return false;
    }
    Send(picker, BFFM_SETSELECTIONA, TRUE, path.Address());  // its answer says nothing (a dialog's is 0)
    const std::string shown = SelectedTreeItem(tree, options_.timeoutMs);
    *found = shown.empty() ? "no selected item" : Quoted(shown);
    return lstrcmpiA(shown.c_str(), last.c_str()) == 0;
  });
}

// ---- keys and the mouse

void Robot::Key(const Words& args) {
  WORD key = 0;
  for (const NamedKey& named : kKeys) {
    if (args[0] == named.name) key = named.key;
  }
  long long number = 0;
  if (!key && args[0].size() == 1 && std::isalnum(static_cast<unsigned char>(args[0][0]))) {
    key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(args[0][0])));
  } else if (!key && ParseInteger(args[0], &number) && number > 0 && number < 256) {
    key = static_cast<WORD>(number);
  }
  if (!key) throw CommandFailed("unknown key " + args[0]);
  HWND target = nullptr;
  if (args.size() > 1) {
    target = Control(args[1], true);
  } else {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(Window(), nullptr), &info) && info.hwndFocus) {
      target = info.hwndFocus;
    } else {
      target = Window();
    }
  }
  // Posted, as the keyboard does: the dialog's message loop sees the key
  // first (Escape and Enter are dialog keys).
  const UINT scan = MapVirtualKeyA(key, 0);
  PostMessageA(target, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
  PostMessageA(target, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
}

void Robot::Drag(const Words& args) {
  HWND control = Control(args[0], true);
  const long long x1 = Integer(args[1]), y1 = Integer(args[2]);
  const long long x2 = Integer(args[3]), y2 = Integer(args[4]);
  const long long steps = args.size() > 5 ? Integer(args[5]) : 10;
  if (steps < 1 || steps > 1000) throw CommandFailed("1 to 1000 steps");
  auto at = [](long long x, long long y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
  };
  Send(control, WM_MOUSEMOVE, 0, at(x1, y1));
  Send(control, WM_LBUTTONDOWN, MK_LBUTTON, at(x1, y1));
  for (long long i = 1; i <= steps; ++i) {
    Send(control, WM_MOUSEMOVE, MK_LBUTTON, at(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps));
  }
  Send(control, WM_LBUTTONUP, 0, at(x2, y2));
}

// ---- message boxes

// The texts of a message box (or any dialog): its static controls.
static std::string StaticTexts(HWND box, DWORD timeoutMs) {
  std::string texts;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    std::string name = ClassNameOf(child);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string text;
    if (name == "static" && ReadText(child, timeoutMs, &text) && !text.empty()) {
      if (!texts.empty()) texts += " | ";
      texts += text;
    }
  }
  return texts;
}

static bool HasText(HWND box, const std::string& wanted, DWORD timeoutMs) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    std::string text;
    if (ReadText(child, timeoutMs, &text) && text == wanted) return true;
  }
  return false;
}

// A message box of another process (a program that the started one has
// started, as a setup starts the uninstaller): a visible dialog-class
// window with the title and, when wanted is not empty, that text.
static HWND MessageBoxOfAnyProcess(const std::string& title, const std::string& wanted, DWORD timeoutMs) {
  for (HWND window : VisibleTopLevelWindows(0)) {
    if (TitleOf(window) != title || ClassNameOf(window) != "#32770") continue;
    if (wanted.empty() ? !StaticTexts(window, timeoutMs).empty() : HasText(window, wanted, timeoutMs)) {
      return window;
    }
  }
  return nullptr;
}

HWND Robot::WaitForMessageBox(const std::string& title, const std::string& text) {
  const DWORD start = GetTickCount();
  for (;;) {
    // The program's own windows first, as before; another process's box
    // only when the program shows none with that title.
    if (HWND own = WaitForTopLevel(title, 0)) return own;
    if (HWND other = MessageBoxOfAnyProcess(title, text, options_.timeoutMs)) return other;
    if (GetTickCount() - start >= options_.timeoutMs) {
      throw CommandFailed("no message box " + Quoted(title));
    }
    Sleep(kPollMs);
  }
}

void Robot::ExpectMessage(const Words& args) {
  HWND box = WaitForMessageBox(args[0], args[1]);
  if (!HasText(box, args[1], options_.timeoutMs)) {
    throw CommandFailed("expected the text " + Quoted(args[1]) + ", found " +
                        Quoted(StaticTexts(box, options_.timeoutMs)));
  }
}

void Robot::AnswerMessage(const Words& args) {
  int id = 0;
  for (const NamedButton& named : kButtons) {
    if (args[1] == named.name) id = named.id;
  }
  if (!id) id = static_cast<int>(Integer(args[1]));
  HWND box = WaitForMessageBox(args[0], args.size() > 2 ? args[2] : std::string());
  if (args.size() > 2 && !HasText(box, args[2], options_.timeoutMs)) {
    throw CommandFailed("expected the text " + Quoted(args[2]) + ", found " +
                        Quoted(StaticTexts(box, options_.timeoutMs)));
  }
  HWND button = GetDlgItem(box, id);
  if (!button || !IsWindowVisible(button)) throw CommandFailed("the box has no button " + args[1]);
  PostMessageA(button, BM_CLICK, 0, 0);  // the handler goes on after the box: never wait on it
  const DWORD start = GetTickCount();
  while (IsWindow(box)) {
    if (GetTickCount() - start >= options_.timeoutMs) throw CommandFailed("the box stayed open");
    Sleep(kPollMs);
  }
}

}  // namespace robot
