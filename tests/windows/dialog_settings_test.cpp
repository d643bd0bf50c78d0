// The compression dialog's settings under Wine, in the test's own process:
// what OK stores and Cancel keeps, the controls as they open, the thumbnail
// tab's question, the options dialog, the auto-preview timer and the locked
// sliders.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

#include "dialog/image_page.h"
#include "dialog/thumbnail_page.h"
#include "dialog_fixture.h"
#include "dialog_robot.h"
#include "ombjplug/config_param.h"
#include "resources/resource_ids.h"
#include "support/test_images.h"
#include "window_capture.h"

namespace dialog_test {
namespace {

TEST_F(CompressionDialog, OkStoresTheImagePageSettings) {
  dialoghost::SessionOptions options = PatternOptions();
  const Report report = Run(options, [&](HWND frame) {
    // A failed ASSERT in the robot returns from the lambda only; the checks after Run still
    // execute.
    ASSERT_TRUE(WaitForPreview(frame));
    HWND page = PageOf(frame, 0);
    // In the single layout this one box sets both qualities, hence 40 for luminance and
    // chrominance in the report.
    SetText(page, IDC_SINGLE_EDIT, "40");
    SetText(page, IDC_SHARPEN_EDIT, "30");
    Click(page, IDC_PROGRESSIVE);
    // Ticked after the quality is typed, and the order matters: the slider lock is on by default
    // and copies a change while a thumbnail is wanted. Typed later, the 40 would reach the
    // thumbnail page and break the last check.
    Click(page, IDC_CREATE_THUMBNAIL);
    // No help file is installed here: Help and the logo must not block the
    // dialog in the help viewer's error box (the sent clicks would not return).
    Click(frame, IDC_HELP_BUTTON);
    // The logo notifies its page with STN_CLICKED, so the notification is sent to the page
    // directly, with the control's handle in lParam as Windows would pass it.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PAGE_LOGO, STN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_PAGE_LOGO)));
    Click(frame, IDOK);
  });
  // The report's result is 0 after OK and 1 after a cancel.
  EXPECT_EQ(report.at("result"), "0");
  EXPECT_EQ(report.at("image.lumQuality"), "40");
  EXPECT_EQ(report.at("image.chromQuality"), "40");
  EXPECT_EQ(report.at("image.sharpen"), "30");
  EXPECT_EQ(report.at("image.progressive"), "1");
  EXPECT_EQ(report.at("image.createThumbnail"), "1");
  EXPECT_EQ(report.at("thumb.createThumbnail"), "1") << "taken from the image page";
  EXPECT_EQ(report.at("thumb.lumQuality"), report.at("start.thumb.lumQuality"));
}

// Setting the controls up is no change: in the single layout the stored
// chrominance survives an OK without changes.
TEST_F(CompressionDialog, OpeningChangesNoSetting) {
  const Report report = Run(
      PatternOptions(),
      [&](HWND frame) {
        ASSERT_TRUE(WaitForPreview(frame));
        HWND page = PageOf(frame, 0);
        EXPECT_EQ(TextOf(page, IDC_SINGLE_EDIT), "10");
        EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_SINGLE_SLIDER), TBM_GETPOS, 0, 0), 10);
        EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_SINGLE_SLIDER), TBM_GETRANGEMAX, 0, 0), 255);
        // The separate chrominance slider is filled from the settings although the single layout
        // is in use; it must show the stored 50, not the single box's 10.
        EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_CHROM_SLIDER), TBM_GETPOS, 0, 0), 50);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_PROGRESSIVE), BST_CHECKED);
        EXPECT_EQ(TextOf(page, IDC_SHARPEN_EDIT), "7");
        Click(frame, IDOK);
      },
      [](TPluginGlobals& globals) {
        // Luminance and chrominance differ on purpose. If filling the single box at opening
        // counted as a change, chrominance would become 10 and the report would show it.
        globals.imageSettings.lumQuality = 10;
        globals.imageSettings.chromQuality = 50;
        globals.imageSettings.progressive = 1;
        globals.imageSettings.sharpen = 7;
      });
  EXPECT_EQ(report.at("result"), "0");
  EXPECT_EQ(report.at("image.lumQuality"), "10");
  EXPECT_EQ(report.at("image.chromQuality"), "50");
  EXPECT_EQ(report.at("image.progressive"), "1");
  EXPECT_EQ(report.at("image.sharpen"), "7");
}

TEST_F(CompressionDialog, TheCloseBoxAndEscapeCancel) {
  // Each way of closing ends the dialog, so each needs a session of its own.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    dialoghost::SessionOptions options = PatternOptions();
    const Report report = Run(options, [&](HWND frame) {
      ASSERT_TRUE(WaitForPreview(frame));
      HWND page = PageOf(frame, 0);
      // A real change, so that a cancel which stored it would be caught by
      // ExpectUnchangedSettings.
      SetText(page, IDC_SINGLE_EDIT, "99");
      // Escape must be posted: a modal dialog loop translates keys as it takes them from the
      // queue, and a sent WM_KEYDOWN would go straight to the edit box and bypass that step.
      if (escape) {
        // Through the dialog's keyboard handling, as a key press in a box.
        PostMessageA(GetDlgItem(page, IDC_SINGLE_EDIT), WM_KEYDOWN, VK_ESCAPE, 0);
      } else {
        SendMessageA(frame, WM_CLOSE, 0, 0);
      }
      // Waiting here shows that the key or the close message ended the dialog by itself.
      EXPECT_TRUE(WaitFor([&] { return !IsWindow(frame); }));
    });
    EXPECT_EQ(report.at("result"), "1");
    ExpectUnchangedSettings(report);
  }
}

TEST_F(CompressionDialog, GrayscaleDisablesTheChrominanceControls) {
  dialoghost::SessionOptions options;
  options.imagePath = Photo("pier-gray-1600x1000.pgm");
  options.gray = true;
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND page = PageOf(frame, 0);
    // One byte per pixel: 1600 x 1000 = 1,600,000 bytes, shown in millions with a comma before the
    // three decimals.
    EXPECT_EQ(TextOf(page, IDC_ORIGINAL_SIZE), "1,600 Mb ");
    for (int id : {IDC_CHROM_SLIDER, IDC_CHROM_EDIT, IDC_CHROM_LABEL})
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    // Covers the luminance controls of both layouts, since a control's enabled state does not
    // depend on whether it is visible.
    for (int id : {IDC_LUM_SLIDER, IDC_LUM_EDIT, IDC_SINGLE_SLIDER, IDC_SINGLE_EDIT})
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    Click(frame, IDOK);
  });
  EXPECT_EQ(report.at("result"), "0");
}

TEST_F(CompressionDialog, TheThumbnailTabAsksForTheThumbnailFirst) {
  dialoghost::SessionOptions options = PatternOptions();
  // Taken here because Run keeps the dialog on this thread; inside the lambda the call would give
  // the robot's own thread, which owns none of the dialog's windows.
  const DWORD dialogThread = GetCurrentThreadId();
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND imagePage = PageOf(frame, 0);
    HWND thumbnailPage = PageOf(frame, 1);
    // No comes first because it leaves the option off, so the second click on the tab asks again.
    // Yes ticks the option and ends the need for the question.
    for (int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
      // Posted, because a sent click would not return until the question is answered, and this
      // thread is the one that answers it.
      PostTabClick(frame, 1);
      HWND question = WaitForWindow(dialogThread, "Confirm");
      ASSERT_TRUE(question);
      char text[256] = {};
      // A message box keeps its text in a static control with the id 0xFFFF.
      GetDlgItemTextA(question, 0xFFFF, text, sizeof text);
      EXPECT_EQ(std::string(text),
                "You haven't choosen thumbnail generation option.\nDo you want to choose it now?");
      // IDNO and IDYES are also the ids of the message box's buttons, so the answer doubles as the
      // control to click.
      Click(question, answer);
      ASSERT_TRUE(WaitFor([&] { return !IsWindow(question); }));
      const int tab = answer == IDYES ? 1 : 0;
      // The dialog carries on only after the message box has returned, so the tab and the page may
      // still change once the question's window is gone; both are polled before the plain checks.
      ASSERT_TRUE(WaitFor([&] { return SelectedTab(frame) == tab; }));
      ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(answer == IDYES ? thumbnailPage : imagePage) != 0; }));
      EXPECT_EQ(IsDlgButtonChecked(imagePage, IDC_CREATE_THUMBNAIL) == BST_CHECKED, answer == IDYES);
      EXPECT_EQ(IsWindowVisible(imagePage) != 0, answer == IDNO);
      EXPECT_EQ(IsWindowVisible(thumbnailPage) != 0, answer == IDYES);
    }
    Click(frame, IDOK);
  });
  EXPECT_EQ(report.at("result"), "0");
  EXPECT_EQ(report.at("image.createThumbnail"), "1");
  EXPECT_EQ(report.at("thumb.createThumbnail"), "1");
}

TEST_F(CompressionDialog, OptionsGoStraightIntoTheSettingsAndSwitchTheQualityLayout) {
  dialoghost::SessionOptions options = PatternOptions();
  const DWORD dialogThread = GetCurrentThreadId();
  const Report report = Run(
      options,
      [&](HWND frame) {
        ASSERT_TRUE(WaitForPreview(frame));
        HWND page = PageOf(frame, 0);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_SINGLE_SLIDER)));
        int width = 0, height = 0;
        std::vector<unsigned char> rows;
        // The picture is just for viewing, so a failed grab is passed over and does not fail the
        // test.
        if (testhost::GrabSettledWindow(frame, &width, &height, &rows))  // to look at
          testhost::WriteBmp(omb_test::OutputPath("dialog_separate_quality.bmp"), width, height, rows);
        // Two different values, so that the later switch to the single layout visibly replaces
        // chrominance 60 with luminance 30.
        SetText(page, IDC_LUM_EDIT, "30");
        SetText(page, IDC_CHROM_EDIT, "60");

        // Cancel in the options dialog changes nothing.
        PostClick(frame, IDC_OPTIONS_BUTTON);
        HWND cancelled = WaitForWindow(dialogThread, "Options");
        ASSERT_TRUE(cancelled);
        // Three settings are altered in the box's controls and then dropped by Cancel. The values
        // expected below are those from before: separate quality 1 from the adjust function, lock
        // 1 and delay 1500 as the session began.
        Click(cancelled, IDC_OPT_SEPARATE_QUALITY);
        Click(cancelled, IDC_OPT_LOCK_SLIDERS);
        SetText(cancelled, IDC_OPT_DELAY, "5");
        Click(cancelled, IDCANCEL);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(cancelled); }));
        EXPECT_EQ(DialogOf(frame).Config().separateQuality, 1);
        EXPECT_EQ(DialogOf(frame).Config().lockSliders, 1);
        EXPECT_EQ(DialogOf(frame).Config().previewDelay, 1500);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));

        PostClick(frame, IDC_OPTIONS_BUTTON);
        HWND box = WaitForWindow(dialogThread, "Options");
        ASSERT_TRUE(box);
        EXPECT_TRUE(SizeInDialogUnits(box, 147, 90));
        EXPECT_EQ(GetWindow(box, GW_OWNER), frame) << "owned by the pane's top-level window";
        EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
        HWND speeds = GetDlgItem(box, IDC_OPT_MODEM_SPEED);
        EXPECT_EQ(SendMessageA(speeds, CB_GETCOUNT, 0, 0), 6) << "the stored speed is added";
        char selected[16] = {};
        // The inner call supplies the index of the selected entry. CB_GETLBTEXT takes no buffer
        // length, so selected must be large enough for the entry and its terminating null.
        SendMessageA(speeds, CB_GETLBTEXT, SendMessageA(speeds, CB_GETCURSEL, 0, 0),
                     reinterpret_cast<LPARAM>(selected));
        EXPECT_EQ(std::string(selected), "57600");
        EXPECT_EQ(TextOf(box, IDC_OPT_DELAY), "1500");
        // The delay is held between 1 and 1000000 while it is edited: an empty box becomes 1 and
        // 2000000 becomes 1000000. The text is sent, so the corrected value can be read at once.
        SetText(box, IDC_OPT_DELAY, "");
        EXPECT_EQ(TextOf(box, IDC_OPT_DELAY), "1");
        SetText(box, IDC_OPT_DELAY, "2000000");
        EXPECT_EQ(TextOf(box, IDC_OPT_DELAY), "1000000");
        // Two clicks switch auto preview off and on again. Off disables the delay box; back on,
        // the report must end with autoPreview 1.
        Click(box, IDC_OPT_AUTO_PREVIEW);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, IDC_OPT_DELAY)));
        Click(box, IDC_OPT_AUTO_PREVIEW);
        Click(box, IDC_OPT_SEPARATE_QUALITY);
        Click(box, IDC_OPT_HELP);  // returns: no help file, no blocking viewer
        Click(box, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));

        // The options box is destroyed before the dialog has necessarily applied its values, so
        // the new layout is polled. Once the single slider shows, the checks that follow read the
        // state directly.
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(page, IDC_SINGLE_SLIDER)) != 0; }));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));
        EXPECT_EQ(TextOf(page, IDC_DOWNLOAD_LABEL), "Download time (57600 bps):");
        EXPECT_EQ(TextOf(page, IDC_CHROM_EDIT), "30") << "chrominance follows luminance";
        EXPECT_EQ(DialogOf(frame).ImagePage().Settings().chromQuality, 30);
        // Cancelling the main dialog drops the image and thumbnail changes but not the options
        // already confirmed with OK; the report is checked for both.
        Click(frame, IDCANCEL);
      },
      [](TPluginGlobals& globals) {
        // A speed outside the list's own five, so the combo box has to add it and count six
        // entries.
        globals.config->modemSpeed = 57600;
        globals.config->separateQuality = 1;
      });
  EXPECT_EQ(report.at("result"), "1");
  ExpectUnchangedSettings(report);
  EXPECT_EQ(report.at("config.separateQuality"), "0") << "kept although the dialog was cancelled";
  EXPECT_EQ(report.at("config.previewDelay"), "1000000");
  EXPECT_EQ(report.at("config.modemSpeed"), "57600");
  EXPECT_EQ(report.at("config.autoPreview"), "1");
}

// A change schedules a preview only with "Auto preview"; Preview runs one
// at once either way and ends what was scheduled.
TEST_F(CompressionDialog, ChangesScheduleAPreviewOnlyWithAutoPreview) {
  for (const bool autoPreview : {true, false}) {
    SCOPED_TRACE(autoPreview ? "auto preview on" : "auto preview off");
    Run(
        PatternOptions(300, 200),
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          HWND page = PageOf(frame, 0);
          // The size text at the starting quality, used as the mark against which a finished new
          // preview is recognised.
          const std::string finest = TextOf(page, IDC_COMPRESSED_SIZE);
          EXPECT_FALSE(DialogOf(frame).ImagePage().PreviewPending());
          SetText(page, IDC_SINGLE_EDIT, "200");
          // The change was sent, so whether a preview is scheduled is already decided here and
          // needs no polling.
          EXPECT_EQ(DialogOf(frame).ImagePage().PreviewPending(), autoPreview);
          EXPECT_EQ(TextOf(page, IDC_COMPRESSED_SIZE), finest) << "no compression at the change itself";
          SendMessageA(frame, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0);
          EXPECT_TRUE(WaitFor([&] { return TextOf(page, IDC_COMPRESSED_SIZE) != finest; }))
              << "coarser quality, smaller file";
          // With the long delay set below the timer cannot have run, so a pending preview that
          // disappears was ended by the Preview button.
          EXPECT_TRUE(WaitFor([&] { return !DialogOf(frame).ImagePage().PreviewPending(); }));
          // Wanting a thumbnail schedules the thumbnail page's preview.
          EXPECT_FALSE(DialogOf(frame).ThumbnailPage().PreviewPending());
          Click(page, IDC_CREATE_THUMBNAIL);
          // The tick was sent too, so the thumbnail page's state can be read immediately; it is
          // pending just when auto preview is on.
          EXPECT_EQ(DialogOf(frame).ThumbnailPage().PreviewPending(), autoPreview);
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& globals) {
          globals.config->autoPreview = autoPreview ? 1 : 0;
          globals.config->previewDelay = 1000000;  // never fires during the test
        });
  }
}

// The lock copies the image page's quality into the thumbnail page's boxes
// of the same ids, one way only.
struct LockCase {
  const char* name;
  // Whether the sliders are locked, whether a thumbnail is wanted, and whether the separate
  // quality layout is used. Copying needs the first two; the third decides if one or both
  // qualities follow.
  bool lock, thumbnail, separate;
  int edit;        // the image page's box typed into
  int thumbLum, thumbChrom;  // the thumbnail's qualities afterwards, from 5 / 6
};

TEST_F(CompressionDialog, LockedSlidersCopyTheImageQualityToTheThumbnailOnly) {
  const LockCase cases[] = {
      {"locked, single box sets both", true, true, false, IDC_SINGLE_EDIT, 77, 77},
      {"locked, separate luminance", true, true, true, IDC_LUM_EDIT, 77, 6},
      {"locked, separate chrominance", true, true, true, IDC_CHROM_EDIT, 5, 77},
      {"no thumbnail wanted", true, false, false, IDC_SINGLE_EDIT, 5, 6},
      {"not locked", false, true, false, IDC_SINGLE_EDIT, 5, 6},
  };
  for (const LockCase& test : cases) {
    SCOPED_TRACE(test.name);
    // The -1 values stay if the robot stops early at a failed ASSERT, so the comparisons after Run
    // fail as well.
    int thumbLum = -1, thumbChrom = -1, imageLum = -1;
    Run(
        PatternOptions(),
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          HWND image = PageOf(frame, 0);
          HWND thumbnail = PageOf(frame, 1);
          // Ticked before typing, because the lock copies at the moment of the change.
          if (test.thumbnail) Click(image, IDC_CREATE_THUMBNAIL);
          // For the separate chrominance case, 77 typed here leaves the thumbnail at luminance 5
          // and takes its chrominance from 6 to 77.
          SetText(image, test.edit, "77");
          // Both values must be read before the thumbnail's own box is set to 150 below, which
          // would overwrite the copied result.
          thumbLum = DialogOf(frame).ThumbnailPage().Settings().lumQuality;
          thumbChrom = DialogOf(frame).ThumbnailPage().Settings().chromQuality;
          // The other way round: the thumbnail's own box leaves the image alone.
          SetText(thumbnail, IDC_SINGLE_EDIT, "150");
          EXPECT_EQ(DialogOf(frame).ThumbnailPage().Settings().lumQuality, 150);
          // Read after the 150 was typed, so a copy in the wrong direction would appear here as
          // 150.
          imageLum = DialogOf(frame).ImagePage().Settings().lumQuality;
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& globals) {
          globals.config->lockSliders = test.lock;
          globals.config->separateQuality = test.separate;
          // 5 and 6 differ from each other and from 77, so each untouched quality can be told from
          // a copied one.
          globals.thumbSettings.lumQuality = 5;
          globals.thumbSettings.chromQuality = 6;
        });
    EXPECT_EQ(thumbLum, test.thumbLum);
    EXPECT_EQ(thumbChrom, test.thumbChrom);
    // Typing into the chrominance box leaves the image's luminance at its starting 0; the other
    // boxes set it to 77.
    EXPECT_EQ(imageLum, test.edit == IDC_CHROM_EDIT ? 0 : 77);
  }
}

// After the delay the timer's preview follows the last change by itself,
// and the timer is idle again.
TEST_F(CompressionDialog, TheAutoPreviewFollowsTheLastChange) {
  Run(
      PatternOptions(300, 200),
      [&](HWND frame) {
        ASSERT_TRUE(WaitForPreview(frame));
        HWND page = PageOf(frame, 0);
        const std::string finest = TextOf(page, IDC_COMPRESSED_SIZE);
        // Two changes in direct succession, with no click on Preview: what alters the size text
        // below can only be the timer's preview.
        SetText(page, IDC_SINGLE_EDIT, "120");
        SetText(page, IDC_SINGLE_EDIT, "200");
        EXPECT_TRUE(WaitFor([&] { return TextOf(page, IDC_COMPRESSED_SIZE) != finest; }));
        // A new size alone does not show that the timer has stopped, so the end of the pending
        // state is awaited separately.
        EXPECT_TRUE(WaitFor([&] { return !DialogOf(frame).ImagePage().PreviewPending(); }));
        Click(frame, IDOK);
      },
      [](TPluginGlobals& globals) { globals.config->previewDelay = 20; });
}

}  // namespace
}  // namespace dialog_test
