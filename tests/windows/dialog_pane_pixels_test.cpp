// What the pane hands the host's display routine and what it draws with GDI,
// pixel for pixel, as the pan moves over an image larger than the pane: the
// reconstruction the encoder makes of the image, turned top-down and into
// RGB order as a whole for the host's routine (ExchangeRows, RevertColors),
// or as it is for GDI; in colour and in gray. Only what has been shown is
// made and turned: the encoder reconstructs the parts the pane draws, and a
// part of the image the pan never reached is neither reconstructed nor
// turned.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/image_page.h"
#include "dialog_fixture.h"
#include "dialog_robot.h"
#include "ombjplug/ombjplug.h"
#include "resources/resource_ids.h"

namespace dialog_test {
namespace {

// One call of the host's display routine, with the pixels of its source
// rectangle as it could read them, top-down, colBytes bytes each.
struct DisplayCall {
  host::Rect source{};
  int32_t row = 0, column = 0;
  int16_t imageMode = 0;
  int16_t colBytes = 0;
  std::vector<uint8_t> pixels;
};

// The display routine is called on the dialog's thread and read by the robot's.
class DisplayCalls {
 public:
  DisplayCalls() { InitializeCriticalSection(&lock_); }
  ~DisplayCalls() { DeleteCriticalSection(&lock_); }
  void Add(DisplayCall call) {
    EnterCriticalSection(&lock_);
    calls_.push_back(std::move(call));
    LeaveCriticalSection(&lock_);
  }
  std::vector<DisplayCall> Take() {
    EnterCriticalSection(&lock_);
    std::vector<DisplayCall> calls;
    calls.swap(calls_);
    LeaveCriticalSection(&lock_);
    return calls;
  }

 private:
  CRITICAL_SECTION lock_;
  std::vector<DisplayCall> calls_;
};

DisplayCalls* recorded = nullptr;
constexpr uint8_t kUnfilled = 0xA7;
host::DisplayPixelsProc drawing = nullptr;  // the session's own routine, which draws

host::Result HOST_API RecordingDisplay(const host::PixelMap* map, const host::Rect* source, int32_t row,
                                       int32_t column, void* context) {
  DisplayCall call;
  call.source = *source;
  call.row = row;
  call.column = column;
  call.imageMode = map->imageMode;
  call.colBytes = map->colBytes;
  const auto* base = static_cast<const uint8_t*>(map->baseAddr);
  for (int32_t y = source->top; y < source->bottom; ++y) {
    const uint8_t* at = base + static_cast<ptrdiff_t>(y - map->bounds.top) * map->rowBytes +
                        static_cast<ptrdiff_t>(source->left - map->bounds.left) * map->colBytes;
    call.pixels.insert(call.pixels.end(), at, at + static_cast<ptrdiff_t>(source->right - source->left) * map->colBytes);
  }
  recorded->Add(std::move(call));
  return drawing(map, source, row, column, context);
}

// One axis of the pane: where the visible part starts in the image after a
// pan offset, from the placement rules (the image is larger than the pane).
int FirstVisible(int image, int pane, int pan) { return ((image - pane) >> 1) + pan; }
int ClampedPan(int image, int pane, int pan) {
  const int maxPan = (image - pane) >> 1;
  return std::max(-maxPan, std::min(maxPan, pan));
}

struct PixelsCase {
  const char* name;
  bool gray;
  bool hostKnown;
};

TEST_F(CompressionDialog, ThePaneHandsOnTheReconstructionAsTodayAtEveryPanPosition) {
  const PixelsCase cases[] = {
      {"colour, host's routine", false, true},
      {"gray, host's routine", true, true},
      {"colour, GDI", false, false},
      {"gray, GDI", true, false},
  };
  // Mouse movements while the button is held: right and down, a jump past
  // what was shown, back over it, and to the left and bottom edges. The
  // image's upper right corner is never shown.
  const POINT drags[] = {{0, 0}, {-40, -25}, {-170, 0}, {90, 60}, {3000, -3000}, {-50, 10}};
  // After a second preview: where the first one ended, to the upper right
  // corner, then back over the middle, which the first preview showed.
  const POINT secondDrags[] = {{0, 0}, {-3000, 3000}, {300, -200}};
  const int w = 900, h = 700;
  for (const PixelsCase& test : cases) {
    SCOPED_TRACE(test.name);
    dialoghost::SessionOptions options;
    options.imagePath = PatternFile(w, h);
    options.gray = test.gray;
    options.hostKnown = test.hostKnown;
    DisplayCalls calls;
    recorded = &calls;
    std::vector<uint8_t> reconstruction, turned;  // the encoder's layout; the host's, as today
    int stride = 0;
    TPluginGlobals* globals = nullptr;
    int positions = 0;
    // The whole reconstruction of a preview with these settings, as the
    // encoder lays it out and as the host's routine reads it.
    auto MakeReference = [&](TWriteInfo settings) {
      BITMAPINFOHEADER* dib = globals->imageDib;
      reconstruction.assign(dib->biSizeImage, 0);
      settings.previewWord = 0;
      settings.previewByte = 0;
      TNim encoder(reinterpret_cast<BITMAPINFO*>(dib), nullptr, new TMemoryStream, reconstruction.data());
      encoder.Write(settings);
      turned = reconstruction;
      ExchangeRows(reinterpret_cast<BITMAPINFO*>(dib), turned.data());
      RevertColors(reinterpret_cast<BITMAPINFO*>(dib), turned.data());
    };
    Run(
        options,
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          SIZE client{};
          HWND pane = ImagePane(frame, &client);
          const int W = client.cx, H = client.cy;
          ASSERT_TRUE(w > W && h > H);
          const int bytes = test.gray ? 1 : 3;
          int panX = 0, panY = 0;
          auto panAndCompare = [&](const POINT& drag) {
            SCOPED_TRACE("drag " + std::to_string(drag.x) + "," + std::to_string(drag.y));
            const int startX = W / 2, startY = H / 2;
            SendMessageA(pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(startX, startY));
            SendMessageA(pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(startX + drag.x, startY + drag.y));
            SendMessageA(pane, WM_LBUTTONUP, 0, MAKELPARAM(startX + drag.x, startY + drag.y));
            panX = ClampedPan(w, W, panX - drag.x);
            panY = ClampedPan(h, H, panY - drag.y);
            const int firstX = FirstVisible(w, W, panX), firstY = FirstVisible(h, H, panY);
            // The whole pane is painted again: the last call covers it.
            InvalidateRect(pane, nullptr, FALSE);
            UpdateWindow(pane);
            const int inset = test.hostKnown ? 1 : 0;  // the host is given the part without its border
            if (test.hostKnown) {
              std::vector<DisplayCall> made;
              ASSERT_TRUE(WaitFor([&] {
                for (DisplayCall& call : calls.Take()) made.push_back(std::move(call));
                return !made.empty() && made.back().source.left == firstX + 1 && made.back().source.top == firstY + 1;
              }));
              const DisplayCall& call = made.back();
              EXPECT_EQ(call.source.right, firstX + W - 1);
              EXPECT_EQ(call.source.bottom, firstY + H - 1);
              EXPECT_EQ(call.row, 1);
              EXPECT_EQ(call.column, 1);
              EXPECT_EQ(call.imageMode, test.gray ? host::kModeGrayScale : host::kModeRGBColor);
              ASSERT_EQ(call.colBytes, bytes);
              int differing = 0;
              const int width = call.source.right - call.source.left;
              for (int y = call.source.top; y < call.source.bottom; ++y) {
                const uint8_t* handed = call.pixels.data() + static_cast<size_t>(y - call.source.top) * width * bytes;
                const uint8_t* today = turned.data() + static_cast<size_t>(y) * stride + call.source.left * bytes;
                differing += !std::equal(handed, handed + width * bytes, today);
              }
              EXPECT_EQ(differing, 0) << "rows handed to the host unlike today's";
            }
            // What reached the screen, through either path, once the
            // screen shows this pan position.
            int differing = -1, compared = 0;
            auto compareScreen = [&] {
              Picture picture;
              UpdateWindow(pane);
              if (!GrabClient(pane, &picture)) return false;
              differing = 0;
              compared = 0;
              for (int y = inset; y < H - 2 - inset; ++y) {
                for (int x = inset; x < W - 2 - inset; ++x, ++compared) {
                  const int ix = firstX + x, iy = firstY + y;
                  const uint8_t* shown = picture.At(1 + x - inset, 1 + y - inset);
                  const uint8_t* p = reconstruction.data() + static_cast<size_t>(h - 1 - iy) * stride + ix * bytes;
                  const uint8_t b = p[0], g = test.gray ? p[0] : p[1], r = test.gray ? p[0] : p[2];
                  if (shown[0] != b || shown[1] != g || shown[2] != r) ++differing;
                }
              }
              return differing == 0;
            };
            WaitFor(compareScreen);
            EXPECT_EQ(differing, 0) << "of " << compared << " pixels drawn";
            ++positions;
          };
          for (const POINT& drag : drags) panAndCompare(drag);
          {
            // The upper right corner was never shown, nor its partner rows
            // in the host's layout: neither reconstructed nor turned. (The
            // preview encoder keeps its coefficients in the buffer while it
            // writes, so what is there is neither layout's pixels.)
            const auto* bits = static_cast<const uint8_t*>(globals->previewBits);
            const size_t first = static_cast<size_t>(w - 40) * bytes, end = static_cast<size_t>(w) * bytes;
            for (const size_t row : {size_t{0}, static_cast<size_t>(h - 1)}) {
              const uint8_t* line = bits + row * stride;
              for (const std::vector<uint8_t>* made : {&reconstruction, &turned}) {
                for (const size_t madeRow : {size_t{0}, static_cast<size_t>(h - 1)})
                  EXPECT_FALSE(std::equal(line + first, line + end, made->data() + madeRow * stride + first))
                      << "a part never shown was made or turned, memory row " << row;
              }
            }
            EXPECT_FALSE(std::equal(reconstruction.data() + first, reconstruction.data() + end, turned.data() + first))
                << "the corner tells the layouts apart";
          }
          // A second preview at another quality: what the first one made and
          // turned is no longer shown where the pan comes back to it.
          HWND page = PageOf(frame, 0);
          SetText(page, IDC_SINGLE_EDIT, "160");
          // The page's preview command, as its timer gives it; done on return.
          SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0);
          calls.Take();  // painted before the preview
          const TWriteInfo second = DialogOf(frame).ImagePage().Settings();
          ASSERT_EQ(second.lumQuality, 160);
          MakeReference(second);
          for (const POINT& drag : secondDrags) panAndCompare(drag);
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& g) {
          globals = &g;
          auto* record = static_cast<host::ExportRecord*>(g.hostRecord);
          drawing = record->displayPixels;
          record->displayPixels = RecordingDisplay;
          // The reconstruction of the dialog's first preview, made here by
          // an encoder of our own with the settings the page starts from.
          BITMAPINFOHEADER* dib = g.imageDib;
          stride = DibStride(dib->biWidth, dib->biBitCount);
          ProgressData.progressCallback = nullptr;
          MakeReference(g.imageSettings);
          // What the dialog's encoder never fills keeps this.
          std::memset(g.previewBits, kUnfilled, dib->biSizeImage);
        });
    recorded = nullptr;
    EXPECT_EQ(positions, static_cast<int>(sizeof drags / sizeof drags[0] + sizeof secondDrags / sizeof secondDrags[0]));
  }
}

}  // namespace
}  // namespace dialog_test
