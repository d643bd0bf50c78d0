// The one table from failures to codes, messages and host results, and
// runs that meet a failure of a kind the library does not define: they end
// with a message and the "error shown" result, never as an unexplained -1.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "ombjplug/errors.h"
#include "resources/resource_ids.h"
#include "settings_key_lock.h"
#include "shell/entry_point.h"
#include "shell/export_run.h"
#include "shell/failure_codes.h"
#include "shell/globals.h"
#include "shell/host_api.h"
#include "shell/image_dib.h"

namespace {

int CodeOf(const std::function<void()>& fail) {
  try {
    fail();
  } catch (...) {
    return shell::CurrentFailureCode();
  }
  return -1;
}

TEST(FailureTable, EveryKindOfFailureHasOneCodeOneMessageAndOneHostResult) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int code;
    unsigned message;
    host::Result unreported;
  };
  const Case cases[] = {
      {"unsupported image", [] { throw TOBError(ombj::kErrUnsupportedFormat); },
       ombj::kErrUnsupportedFormat, IDS_UNSUPPORTED_FORMAT, host::kResultUnexpected},
      {"no memory", [] { throw TOBError(ombj::kErrNoMemory); }, ombj::kErrNoMemory, IDS_NO_MEMORY,
       host::kResultOutOfMemory},
      {"a cancelled preview", [] { throw TOBError(ombj::kErrCancelled); }, ombj::kErrCancelled, 0u,
       host::kResultUnexpected},
      {"a stream without memory", [] { throw TStreamError(ombj::kStreamNoMemory); }, ombj::kErrNoMemory,
       IDS_NO_MEMORY, host::kResultOutOfMemory},
      {"a stream that could not write", [] { throw TStreamError(ombj::kStreamShortWrite); },
       ombj::kErrWriteFailed, 0u, host::kResultUnexpected},
      {"a file that could not be created", [] { throw TStreamError(ombj::kStreamCreateFailed); },
       ombj::kErrWriteFailed, 0u, host::kResultUnexpected},
      {"the Huffman builder's bare int", [] { throw static_cast<int>(ombj::kErrHuffmanTooLong); }, ombj::kErrHuffmanTooLong,
       0u, host::kResultUnexpected},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, ombj::kErrNoMemory, IDS_NO_MEMORY,
       host::kResultOutOfMemory},
      {"std::runtime_error", [] { throw std::runtime_error("?"); }, shell::kErrInternal, IDS_INTERNAL_ERROR,
       host::kResultUnexpected},
      {"a pointer", [] { throw "text"; }, shell::kErrInternal, IDS_INTERNAL_ERROR, host::kResultUnexpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = CodeOf(c.fail);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(shell::FailureMessage(code), c.message);
    EXPECT_EQ(shell::UnreportedFailureResult(code), c.unreported);
  }
}

// --- A whole run through the entry point, in this process ---------------------

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != "#32770" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Answers each message box of a thread's run from another thread and
// keeps the text of the last one.
class MessageAnswerer {
 public:
  explicit MessageAnswerer(DWORD thread) : thread_([this, thread] { Answer(thread); }) {}
  ~MessageAnswerer() {
    done_ = true;
    thread_.join();
  }
  std::string Text() const { return text_; }
  int Count() const { return count_; }

 private:
  void Answer(DWORD thread) {
    while (!done_) {
      HWND box = nullptr;
      EnumThreadWindows(thread, FindMessageBox, reinterpret_cast<LPARAM>(&box));
      if (box) {
        char text[256] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        char caption[64] = {};
        GetWindowTextA(box, caption, sizeof caption);
        text_ = std::string(caption) + ": " + text;
        ++count_;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (IsWindow(box) && !done_) Sleep(10);
      }
      Sleep(10);
    }
  }

  std::atomic<bool> done_{false};
  std::string text_;
  std::atomic<int> count_{0};
  std::thread thread_;
};

host::ExportRecord record{};
int endRequests = 0;

BITMAPINFOHEADER* FailingAcquisition() { throw std::runtime_error("not a library failure"); }
BITMAPINFOHEADER* GoodAcquisition() { return shell::NewImageDib(host::kModeRGBColor, host::ImageSize{4, 4}); }
void EndRequest() { ++endRequests; }
void FailingFirstEndRequest() {
  if (endRequests++ == 0) throw std::logic_error("not a library failure either");
}
bool NoOutput() { return false; }
int32_t NoFile() { return 0; }
host::ProgressProc NoProgress() { return nullptr; }

constexpr int16_t kStartSelector = 1;
const shell::RunVariant* variantInUse = nullptr;
void Dispatch(int16_t) { shell::RunExport(*variantInUse); }

TEST(RunFailure, AFailureTheLibraryDoesNotDefineEndsTheRunWithAMessageNeverAsMinusOne) {
  SettingsKeyLock lock;
  const struct {
    const char* name;
    BITMAPINFOHEADER* (*acquire)();
    void (*endRequest)();
    int16_t errorShown;
  } cases[] = {
      {"while acquiring the image, export", FailingAcquisition, EndRequest, host::kResultErrorShown},
      {"while acquiring the image, filter", FailingAcquisition, EndRequest, host::kResultFilterErrorShown},
      {"after the acquisition, outside every step's handler", GoodAcquisition, FailingFirstEndRequest,
       host::kResultErrorShown},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const shell::RunVariant variant{test.acquire, test.endRequest, NoOutput, NoFile, NoProgress,
                                    test.errorShown, host::kResultOk, false};
    variantInUse = &variant;
    endRequests = 0;
    record = host::ExportRecord{};
    record.imageMode = host::kModeRGBColor;
    record.imageSize = host::ImageSize{4, 4};
    const shell::ModuleDescription module{shell::ModuleKind::kExport, true, Dispatch};
    intptr_t data = 0;
    int16_t result = 12345;
    std::string message;
    {
      MessageAnswerer answerer(GetCurrentThreadId());
      shell::EntryPoint(module, kStartSelector, &record, &data, &result);
      for (int i = 0; i < 200 && answerer.Count() == 0; ++i) Sleep(10);
      message = answerer.Text();
      EXPECT_EQ(answerer.Count(), 1);
    }
    EXPECT_EQ(result, test.errorShown);
    EXPECT_EQ(message, "Error!: An internal error ended the operation.");
    EXPECT_EQ(shell::globals->imageDib, nullptr) << "the run released its image";
    EXPECT_EQ(shell::globals->config, nullptr);
  }
}

}  // namespace
