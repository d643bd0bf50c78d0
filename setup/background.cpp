// The setup program's background window; see background.h.
#include "background.h"

#include <string>

#include "setup_resource_ids.h"
#include "setup_system.h"

namespace setup {

namespace {

// Registers one window class and creates a maximised window whose whole content is drawn on
// demand. Each WM_PAINT reaches Paint through the window procedure; Paint fills the client area
// with a gradient or a plain colour, then draws two texts over it. Nothing is kept between paints,
// so a resize or uncover simply draws everything again. Destroying the window posts the quit
// message.
constexpr char kClassName[] = "OmbrelSetupAppClass";
constexpr COLORREF kDarkBlue = RGB(0, 0, 140);

// Dark blue at the top to light grey at the bottom, one line per pixel row.
void PaintGradient(HDC dc, const RECT& client) {
  // A client rectangle starts at 0, so its bottom is also its height.
  const LONG height = client.bottom > 0 ? client.bottom : 1;
  for (LONG y = 0; y < client.bottom; ++y) {
    // t rises from 0 to just under 220. With 600 rows, row 0 gives RGB(0, 0, 110), row 300 gives t
    // = 110 and RGB(110, 110, 165), and row 599 gives t = 219, an even grey.
    const int t = static_cast<int>(220 * y / height);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(t, t, t / 2 + 110));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, client.left, y, nullptr);
    // LineTo leaves out its end point, so the exclusive right edge is the correct end.
    LineTo(dc, client.right, y);
    // A pen cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

void DrawTextInFont(HDC dc, const std::string& text, RECT area, UINT format, int height, int weight,
                    BOOL italic, DWORD family, const char* face, COLORREF colour) {
  HFONT font = CreateFontA(height, 0, 0, 0, weight, italic, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, family | VARIABLE_PITCH, face);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  DrawTextA(dc, text.c_str(), -1, &area, format);
  SelectObject(dc, old);
  DeleteObject(font);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // A device of more than 256 colours reports no colour count.
  const bool manyColours = GetDeviceCaps(dc, NUMCOLORS) == -1;
  if (manyColours) {
    PaintGradient(dc, client);
  } else {
    HBRUSH brush = CreateSolidBrush(kDarkBlue);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  // Without this each text would sit in a box of the background colour.
  SetBkMode(dc, TRANSPARENT);
  try {
    DrawTextInFont(dc, LoadText(IDS_BACKGROUND_TITLE), client, DT_CENTER | DT_TOP, 44, FW_HEAVY, TRUE,
                   FF_ROMAN, "Times", RGB(255, 255, 255));
    // DT_BOTTOM only works together with DT_SINGLELINE. The colour follows the background: dark
    // blue on the gradient's light end, white on plain dark blue.
    DrawTextInFont(dc, LoadText(IDS_BACKGROUND_FOOTER), client, DT_CENTER | DT_BOTTOM | DT_SINGLELINE, 22,
                   FW_MEDIUM, FALSE, FF_SWISS, "Arial", manyColours ? kDarkBlue : RGB(255, 255, 255));
  } catch (...) {
    // A missing text leaves the background without it; the dialogs report
    // a broken program.
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND CreateBackgroundWindow(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  // The gradient depends on the window's height, so a size change must redraw the whole client
  // area, not just the uncovered strip.
  windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // Named but not contained in the program: the window has no menu.
  windowClass.lpszMenuName = "GenericAppMenu";
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassA(&windowClass)) return nullptr;
  HWND window = CreateWindowA(kClassName, "Setup", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  // A process's first ShowWindow may take its state from the launcher's startup information, so
  // maximising is a second call.
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_MAXIMIZE);
  // Paints at once, before any message loop runs.
  UpdateWindow(window);
  return window;
}

}  // namespace setup
