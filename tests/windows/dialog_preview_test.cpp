// The compression dialog's previews under Wine, in the test's own process:
// what the pane shows and where (the reconstruction, placed and panned, drawn
// with GDI or through the host's display routine), the statistics beside it,
// the dumped reconstruction and the pane's cursors.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "compression_statistics.h"
#include "dialog/image_page.h"
#include "dialog_fixture.h"
#include "dialog_robot.h"
#include "image_files.h"
#include "resources/resource_ids.h"
#include "support/test_images.h"
#include "window_capture.h"

namespace dialog_test {
namespace {

TEST_F(CompressionDialog, OpensWithAPreviewAndItsStatisticsAndCancelKeepsEverySetting) {
  dialoghost::SessionOptions options;
  options.imagePath = Photo("sunset-1800x1200.ppm");
  std::string compressed;
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND page = PageOf(frame, 0);
    EXPECT_TRUE(SizeInDialogUnits(frame, 232, 277));
    EXPECT_TRUE(SizeInDialogUnits(page, 228, 230));
    EXPECT_TRUE(GetWindowLongA(frame, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    EXPECT_EQ(TextOf(page, IDC_ORIGINAL_SIZE), "6,480 Mb ");
    compressed = TextOf(page, IDC_COMPRESSED_SIZE);
    EXPECT_EQ(compressed.front(), ' ') << compressed;
    EXPECT_EQ(TextOf(page, IDC_RATIO).front(), ' ');
    EXPECT_FALSE(TextOf(page, IDC_DOWNLOAD_TIME).empty());
    EXPECT_EQ(TextOf(page, IDC_DOWNLOAD_LABEL), "Download time (33600 bps):");
    EXPECT_EQ(TextOf(frame, IDC_STATUS_TEXT), "") << "cleared after the preview";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_SINGLE_SLIDER)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));

    // The dialog as it first looks (doc/dialog-image-page.png is made from
    // this picture by scripts/make-dialog-picture.sh).
    int width = 0, height = 0;
    std::vector<unsigned char> rows;
    ASSERT_TRUE(testhost::GrabSettledWindow(frame, &width, &height, &rows));
    EXPECT_TRUE(testhost::WriteBmp(omb_test::OutputPath("dialog_image_page.bmp"), width, height, rows));
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < rows.size(); i += 3) colours.insert(rows[i] | rows[i + 1] << 8 | rows[i + 2] << 16);
    EXPECT_GT(colours.size(), 1000u) << "the photograph is drawn in the pane";

    // Values out of range are corrected in the box at once.
    SetText(page, IDC_SINGLE_EDIT, "300");
    EXPECT_EQ(TextOf(page, IDC_SINGLE_EDIT), "255");
    EXPECT_EQ(TextOf(page, IDC_LUM_EDIT), "255") << "the hidden boxes follow";
    EXPECT_EQ(TextOf(page, IDC_CHROM_EDIT), "255");
    SetText(page, IDC_SHARPEN_EDIT, "250");
    EXPECT_EQ(TextOf(page, IDC_SHARPEN_EDIT), "100");

    Click(frame, IDCANCEL);
  });
  EXPECT_EQ(report.at("result"), "1");
  ExpectUnchangedSettings(report);
  ASSERT_GT(compressed.size(), 3u);
  EXPECT_EQ(compressed.substr(compressed.size() - 3), "Mb ") << "1800 x 1200 at the finest quality";
}

// The widest values the statistics fields show for photographs up to
// twelve million pixels: sizes in the tens of millions, ratios in the
// thousands, nearly an hour for a megabyte at the slowest modem speed and
// hours for a twelve-megapixel photograph at the finest quality (about
// 2.1 MB); and the widest numbers of the sharpening and thumbnail-size
// boxes. Each is measured in its field's font against the field's
// formatting rectangle as the page has set the field up.
TEST_F(CompressionDialog, TheWidestValuesFitTheirFields) {
  struct FieldCase {
    const char* name;
    int field;
    std::string text;
  };
  const FieldCase cases[] = {
      {"original, millions", IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(36'864'000)},
      {"original, thousands", IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(999'999)},
      {"compressed, millions", IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(12'345'678)},
      {"compressed, thousands", IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(999'999)},
      {"ratio in the thousands", IDC_RATIO, omb_stats::RatioText(36'864'000, 12'000)},
      {"minutes and seconds", IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(1'000'000, 2400)},
      {"a photograph at 33600", IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(1'160'000, 33600)},
      {"hours", IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(2'100'000, 2400)},
      // The boxes beside up-down controls, which take their right part.
      {"the largest sharpening", IDC_SHARPEN_EDIT, "100"},
      {"a thumbnail width of a photograph", IDC_THUMB_WIDTH, "4000"},
      {"a thumbnail height of a photograph", IDC_THUMB_HEIGHT, "3000"},
  };
  Run(PatternOptions(), [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    for (int tab : {0, 1}) {
      HWND page = PageOf(frame, tab);
      ASSERT_TRUE(page);
      for (const FieldCase& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " \"" + test.text + "\" on tab " + std::to_string(tab));
        HWND field = GetDlgItem(page, test.field);
        if (!field && (test.field == IDC_THUMB_WIDTH || test.field == IDC_THUMB_HEIGHT) && tab == 0) continue;
        ASSERT_TRUE(field);
        SetWindowTextA(field, test.text.c_str());
        RECT format{};
        SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        HDC dc = GetDC(field);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32A(dc, test.text.c_str(), static_cast<int>(test.text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(field, dc);
        EXPECT_LE(extent.cx, format.right - format.left);
      }
    }
    Click(frame, IDCANCEL);
  });
}

// What the pane shows is the reconstruction, one pixel per pixel: centred
// when the image fits, panned by dragging when it does not, through GDI or
// the host's display routine (which leaves out the outermost pixels).
struct PaneCase {
  const char* name;
  int width, height;
  bool hostKnown;
  int dragX, dragY;  // mouse movement while the button is held
};

TEST_F(CompressionDialog, ThePaneShowsTheReconstructionWhereThePanPutsIt) {
  const PaneCase cases[] = {
      {"small image centred, GDI", 97, 61, false, 0, 0},
      {"small image, dragging changes nothing", 97, 61, false, 30, 20},
      {"small image centred, host display", 97, 61, true, 0, 0},
      {"large image panned, GDI", 900, 700, false, 40, 25},
      {"large image dragged past the edges, GDI", 900, 700, false, -3000, 3000},
      {"large image panned, host display", 900, 700, true, -35, -15},
  };
  for (const PaneCase& test : cases) {
    SCOPED_TRACE(test.name);
    dialoghost::SessionOptions options;
    options.imagePath = PatternFile(test.width, test.height);
    options.hostKnown = test.hostKnown;
    const int callsBefore = dialoghost::DialogSession::DisplayCalls();
    TPluginGlobals* globals = nullptr;
    int mismatches = -1, compared = 0;
    Run(
        options,
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          SIZE client{};
          HWND pane = ImagePane(frame, &client);
          const int W = client.cx, H = client.cy, w = test.width, h = test.height;
          // Press in the middle of the drawn image and drag.
          const int startX = W / 2, startY = H / 2;
          SendMessageA(pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(startX, startY));
          SendMessageA(pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(startX + test.dragX, startY + test.dragY));
          SendMessageA(pane, WM_LBUTTONUP, 0, MAKELPARAM(startX + test.dragX, startY + test.dragY));
          UpdateWindow(pane);
          Picture picture;
          ASSERT_TRUE(WaitFor([&] {
            UpdateWindow(pane);
            return GrabClient(pane, &picture);
          }));
          // Where the image should be, from the placement rules.
          auto axis = [](int image, int paneSize, int drag, int* dest, int* first) {
            if (image <= paneSize) {
              *dest = (paneSize - image) >> 1;
              *first = 0;
              return image;
            }
            const int maxPan = (image - paneSize) >> 1;
            const int pan = std::max(-maxPan, std::min(maxPan, -drag));
            *dest = 1;
            *first = ((image - paneSize) >> 1) + pan;
            return paneSize - 2;
          };
          int destX, destY, firstX, firstY;
          int shownW = axis(w, W, test.dragX, &destX, &firstX);
          int shownH = axis(h, H, test.dragY, &destY, &firstY);
          const int inset = test.hostKnown ? 1 : 0;  // the host is given the part without its border
          shownW -= 2 * inset;
          shownH -= 2 * inset;
          const BITMAPINFOHEADER* dib = globals->imageDib;
          const auto* bits = static_cast<const uint8_t*>(globals->previewBits);
          const int stride = ((w * 3 + 3) / 4) * 4;
          mismatches = 0;
          for (int y = 0; y < shownH; ++y) {
            for (int x = 0; x < shownW; ++x) {
              const int ix = firstX + inset + x, iy = firstY + inset + y;
              const uint8_t* shown = picture.At(destX + x, destY + y);
              // GDI: bottom-up blue-green-red; host: top-down red-green-blue.
              const uint8_t* p = test.hostKnown ? bits + iy * stride + ix * 3
                                                : bits + (dib->biHeight - 1 - iy) * stride + ix * 3;
              const uint8_t b = test.hostKnown ? p[2] : p[0];
              const uint8_t r = test.hostKnown ? p[0] : p[2];
              if (shown[0] != b || shown[1] != p[1] || shown[2] != r) ++mismatches;
              ++compared;
            }
          }
          // Around a small image the pane shows no image pixel.
          if (w < W) {
            const uint8_t* corner = picture.At(0, 0);
            const uint8_t* inside = picture.At(destX + 5, destY + 5);
            EXPECT_FALSE(corner[0] == inside[0] && corner[1] == inside[1] && corner[2] == inside[2]);
          }
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& g) { globals = &g; });
    EXPECT_EQ(mismatches, 0) << "of " << compared;
    EXPECT_GT(compared, 1000);
    const int calls = dialoghost::DialogSession::DisplayCalls() - callsBefore;
    if (test.hostKnown) {
      EXPECT_GT(calls, 0);
    } else {
      EXPECT_EQ(calls, 0) << "an unknown host's routine is not used";
    }
  }
}

// The dump of the last preview is the reconstruction as a top-down image in
// the file's own channel order, whichever layout the buffer was kept in:
// close to the source at the finest quality, far from a flipped source.
TEST_F(CompressionDialog, TheDumpedPreviewIsTheReconstructionUpright) {
  for (const bool hostKnown : {false, true}) {
    SCOPED_TRACE(hostKnown ? "host display" : "GDI");
    dialoghost::SessionOptions options = PatternOptions();
    options.hostKnown = hostKnown;
    options.dumpPreview = omb_test::OutputPath(hostKnown ? "dialog_dump_host.ppm" : "dialog_dump_gdi.ppm");
    const Report report = Run(options, [&](HWND frame) {
      ASSERT_TRUE(WaitForPreview(frame));
      Click(frame, IDCANCEL);
    });
    EXPECT_EQ(report.count("dump_error"), 0u) << report.at("dump_error");
    ombjpeg::Image dump, source;
    ombjpeg::ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(options.dumpPreview, &dump, &kind, &error)) << error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(options.imagePath, &source, &kind, &error)) << error;
    ASSERT_EQ(dump.pixels.size(), source.pixels.size());
    const size_t row = static_cast<size_t>(source.width) * 3;
    double upright = 0, flipped = 0, swapped = 0;
    for (int y = 0; y < source.height; ++y) {
      for (size_t i = 0; i < row; ++i) {
        const int shown = dump.pixels[y * row + i];
        upright += std::abs(shown - source.pixels[y * row + i]);
        flipped += std::abs(shown - source.pixels[(source.height - 1 - y) * row + i]);
        const size_t other = i - i % 3 + (2 - i % 3);  // red and blue exchanged
        swapped += std::abs(shown - source.pixels[y * row + other]);
      }
    }
    const double count = static_cast<double>(source.pixels.size());
    EXPECT_LT(upright / count, 6.0);
    EXPECT_GT(flipped / count, 2 * upright / count);
    EXPECT_GT(swapped / count, 2 * upright / count);
  }
}

// The pane's hands: each cursor resource holds a 32 x 32 and a 16 x 16
// monochrome image with its own hot spot, and the two hands differ.
TEST(DialogResources, HandCursorsHaveBothSizesWithTheirHotSpots) {
  struct CursorCase {
    int size, hotX, hotY;
  };
  const CursorCase cases[] = {{32, 17, 5}, {16, 8, 7}};
  for (const CursorCase& test : cases) {
    std::vector<std::vector<uint8_t>> masks;
    for (int id : {IDCUR_OPEN_HAND, IDCUR_CLOSED_HAND}) {
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(test.size));
      HCURSOR cursor = static_cast<HCURSOR>(
          LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_CURSOR, test.size, test.size, 0));
      ASSERT_TRUE(cursor);
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(cursor, &info));
      EXPECT_FALSE(info.fIcon);
      EXPECT_EQ(info.xHotspot, static_cast<DWORD>(test.hotX));
      EXPECT_EQ(info.yHotspot, static_cast<DWORD>(test.hotY));
      BITMAP mask{};
      GetObjectA(info.hbmMask, sizeof mask, &mask);
      EXPECT_EQ(mask.bmWidth, test.size);
      EXPECT_EQ(mask.bmHeight, 2 * test.size) << "monochrome: AND and XOR masks";
      std::vector<uint8_t> bits(static_cast<size_t>(mask.bmWidthBytes) * mask.bmHeight);
      GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data());
      masks.push_back(bits);
      DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
      DestroyCursor(cursor);
    }
    EXPECT_NE(masks[0], masks[1]) << "open and closed hands are different pictures";
  }
}

}  // namespace
}  // namespace dialog_test
