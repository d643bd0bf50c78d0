// What every in-process test of the compression dialog stands on: the
// pattern image, the photographs, and one fixture that runs the dialog on
// the test's thread (as on the host's) through the dialog session of
// ombdialoghost while a robot thread drives its real windows. Every test
// starts and ends without stored settings; ctest's lock
// omb_settings_registry keeps the other programs that rewrite them away.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "dialog/compression_dialog.h"
#include "dialog_session.h"
#include "ombjplug/settings_key.h"

namespace dialog_test {

using Report = std::map<std::string, std::string>;

using ombj::kSettingsKey;
constexpr char kFrameTitle[] = "Ombrel JPEG for Adobe Photoshop";

// A small asymmetric colour image of width x height as a PPM file in the
// build tree, so that flips and channel swaps show.
std::string PatternFile(int width, int height);
// A photograph of the shared test data.
std::string Photo(const char* name);

// The dialog object of a running frame (its pages, its settings record).
dialog::TCompressionDialog& DialogOf(HWND frame);

// One sitting with the dialog.
struct DialogRun {
  bool opened = false;  // the robot found the frame
  int result = -2;      // of DialogSession::Run
  std::string text;     // the session's report
  Report report;        // parsed
};

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the dialog over options; adjust changes the run's settings before
  // it starts. robot(frame) drives it from another thread once the frame is
  // up (a dialog that ends before it is seen gets no robot); whatever the
  // robot does, the dialog is then ended with closeWith if it is still
  // open. inspect looks at the session once the dialog has ended.
  static DialogRun RunSession(const dialoghost::SessionOptions& options, const std::function<void(HWND)>& robot,
                              const std::function<void(TPluginGlobals&)>& adjust = nullptr,
                              const std::function<void(dialoghost::DialogSession&)>& inspect = nullptr,
                              int closeWith = IDCANCEL);
  // The same for a dialog that must open; returns the report.
  static Report Run(const dialoghost::SessionOptions& options, const std::function<void(HWND)>& robot,
                    const std::function<void(TPluginGlobals&)>& adjust = nullptr,
                    const std::function<void(dialoghost::DialogSession&)>& inspect = nullptr);

  // A session over a pattern image, the settings as stored.
  static dialoghost::SessionOptions PatternOptions(int width = 97, int height = 61);
  // The statistics of the image page once its first preview is done.
  static bool WaitForPreview(HWND frame);
  // The image page's pane and the size of its client area.
  static HWND ImagePane(HWND frame, SIZE* client);
  // Every setting the report gives at the start is the same at the end
  // (the options dialog's config fields excepted).
  static void ExpectUnchangedSettings(const Report& report);
  // The client area of a dialog measures width x height of its dialog units.
  static bool SizeInDialogUnits(HWND dialog, int width, int height);

  static void DeleteStoredSettings();
};

// The suite of the dialog's own tests, one type over their files.
class CompressionDialog : public DialogFixture {};

}  // namespace dialog_test
