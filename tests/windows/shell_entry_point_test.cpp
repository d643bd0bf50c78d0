// ENTRYPOINT of the three built modules, called in this process through the
// test host's session: the globals handle and its copies in and out, data
// slot values that are no globals handle of ours, the refusal of indexed
// colour, the selector tables, continue, and the format module's options and
// estimate calls. This program's version information names a known host.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host_session.h"
#include "shell/globals.h"
#include "shell/host_api.h"
#include "shell_test_support.h"

namespace {

using testhost::HostOptions;
using testhost::HostSession;

struct ModuleCase {
  const char* file;
  host::FourCharCode kind;
  int16_t quietSelector;  // a selector that does nothing in this module
};

// Tests that loop over this table hold all three modules to the same rules for globals and image
// mode. The quiet selector runs the entry point's common work with nothing of the module's own on
// top.
const ModuleCase kModules[] = {
    {"OmbJPEGe.8be", host::kKindExport, host::kExportPrepare},
    {"OmbJPEGf.8bf", host::kKindFilter, host::kFilterPrepare},
    {"OmbJPEGi.8bi", host::kKindFormat, host::kFormatOptionsPrepare},
};

// One session with one module loaded, and thus one data slot and one set of records. Tests make a
// new one for each case, so that globals from one case cannot reach the next.
class Host {
 public:
  explicit Host(const char* file, HostOptions options = HostOptions()) {
    // Set here whatever options the caller passes, so none of these sessions has a host window.
    options.hostWindow = false;
    session_ = std::make_unique<HostSession>(options, log_);
    std::string error;
    loaded_ = session_->LoadModule(shell_test::BinPath(file), &error);
    // A constructor cannot use the ASSERT macros, which return from the function. The failure is
    // only noted here, and each test asserts loaded() before it calls the module.
    EXPECT_TRUE(loaded_) << error;
  }
  HostSession& operator*() { return *session_; }
  HostSession* operator->() { return session_.get(); }
  bool loaded() const { return loaded_; }
  std::string log() const { return log_.str(); }

  // Gives a reference into the record that belongs to the loaded module's kind, so a test can
  // change the mode between calls without knowing the kind.
  int16_t& ImageMode() {
    switch (session_->plugin().kind) {
      case host::kKindFilter: return session_->filterRecord().imageMode;
      case host::kKindFormat: return session_->formatRecord().imageMode;
      default: return session_->exportRecord().imageMode;
    }
  }

 private:
  // Declared before the session, which is given this stream: members are destroyed in reverse
  // order, so the stream outlives the session.
  std::ostringstream log_;
  std::unique_ptr<HostSession> session_;
  bool loaded_ = false;
};

// What the globals block holds after a quiet call on a fresh module.
TPluginGlobals FreshGlobals(void* record) {
  TPluginGlobals expected;
  // memset rather than an initializer, because BlockBytes compares the padding between members as
  // well.
  std::memset(&expected, 0, sizeof expected);
  expected.hostRecord = record;
  expected.hostKnown = 1;
  return expected;
}

// Copies the block's whole memory, so a comparison catches a change in any member, named in the
// test or not. Both sides need defined padding, which is why the expected blocks are cleared with
// memset.
std::vector<uint8_t> BlockBytes(const TPluginGlobals* block) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(bytes, bytes + sizeof(TPluginGlobals));
}

bool IsLockedMovableBlock(const void* address, SIZE_T minimumSize) {
  // For a fixed block the handle is the address itself, so a handle that differs from it shows a
  // movable block. GlobalSize may round up, hence the minimum, and the GMEM_LOCKCOUNT bits hold
  // the number of locks.
  HGLOBAL block = GlobalHandle(address);
  return block && block != reinterpret_cast<HGLOBAL>(const_cast<void*>(address)) &&
         GlobalSize(block) >= minimumSize && (GlobalFlags(block) & GMEM_LOCKCOUNT) > 0;
}

TEST(EntryPointGlobals, FirstCallAllocatesTheHandleAndSeesZeroedGlobals) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    Host host(module.file);
    ASSERT_TRUE(host.loaded());
    ASSERT_EQ(host->dataSlot(), 0);

    EXPECT_EQ(host->Call(module.quietSelector), 0);

    ASSERT_NE(host->dataSlot(), 0);
    // The slot holds the address of two words: first the address of the globals block, then the
    // tag.
    const auto* words = reinterpret_cast<const uint32_t*>(host->dataSlot());
    // 'FOTO' is 0x464F544F with its first letter in the high byte, so memory holds 4F 54 4F 46,
    // which reads "OTOF".
    EXPECT_EQ(std::memcmp(&words[1], "OTOF", 4), 0) << "second word is 'FOTO' little-endian";
    EXPECT_TRUE(IsLockedMovableBlock(words, 2 * sizeof(uint32_t)));
    const TPluginGlobals* block = host->ModuleGlobals();
    EXPECT_TRUE(IsLockedMovableBlock(block, sizeof(TPluginGlobals)));

    TPluginGlobals expected = FreshGlobals(host->RecordOfKind());
    EXPECT_EQ(BlockBytes(block), BlockBytes(&expected));
  }
}

TEST(EntryPointGlobals, SecondCallSeesWhatTheFirstLeft) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    Host host(module.file);
    ASSERT_TRUE(host.loaded());
    ASSERT_EQ(host->Call(module.quietSelector), 0);
    // Kept to show that the second call goes on with this handle instead of allocating another.
    intptr_t handle = host->dataSlot();

    // What a previous call might have left, plus members every call resets.
    TPluginGlobals* block = host->ModuleGlobals();
    // Writing straight into the block stands for work of an earlier call. The path and the two
    // settings must survive the next call, while result and hostKnown get values that it has to
    // overwrite.
    std::strcpy(block->outputPath, "left by the first call");
    block->imageSettings.lumQuality = 77;
    block->thumbSettings.sharpen = 5;
    block->result = 99;
    block->hostKnown = 0;

    EXPECT_EQ(host->Call(module.quietSelector), 0);

    EXPECT_EQ(host->dataSlot(), handle);
    // An assertion, because the checks below read through the old pointer and mean something only
    // if the module still uses that block.
    ASSERT_EQ(host->ModuleGlobals(), block);
    EXPECT_STREQ(block->outputPath, "left by the first call");
    EXPECT_EQ(block->imageSettings.lumQuality, 77);
    EXPECT_EQ(block->thumbSettings.sharpen, 5);
    EXPECT_EQ(block->result, 0);
    EXPECT_EQ(block->hostKnown, 1);
    EXPECT_EQ(block->hostRecord, host->RecordOfKind());
  }
}

// Locked movable global blocks made for the test, freed at the end.
class GlobalBlocks {
 public:
  // New locks each block exactly once, so one unlock brings the count to zero before the block is
  // freed.
  ~GlobalBlocks() {
    for (HGLOBAL block : blocks_) {
      GlobalUnlock(block);
      GlobalFree(block);
    }
  }
  void* New(SIZE_T bytes) {
    // Movable, so that the handle differs from the address as in the module's own blocks. Zeroed,
    // so that words a caller does not set have a known value.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    blocks_.push_back(block);
    return GlobalLock(block);
  }
  // Two 32-bit words as in a globals handle.
  intptr_t Handle(SIZE_T bytes, uint32_t first, uint32_t tag) {
    auto* words = static_cast<uint32_t*>(New(bytes));
    words[0] = first;
    // A 4-byte block has room for the first word only; writing the tag would run past its end.
    if (bytes >= 8) words[1] = tag;
    return reinterpret_cast<intptr_t>(words);
  }

 private:
  std::vector<HGLOBAL> blocks_;
};

// Keeps the low 32 bits, which is the whole address in a 32-bit process, where a globals handle
// word can hold a pointer.
uint32_t AddressWord(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(EntryPointGlobals, ASlotValueThatIsNoGlobalsHandleOfOursStartsAfresh) {
  GlobalBlocks blocks;
  static TPluginGlobals staticGlobals;  // readable, but no global block
  static uint32_t staticWords[2] = {AddressWord(&staticGlobals), shell::kGlobalsHandleTag};
  void* bigEnough = blocks.New(sizeof(TPluginGlobals));
  void* tooSmall = blocks.New(sizeof(TPluginGlobals) - 1);
  // A fill other than zero makes any write by a module visible in the check at the end, even one
  // that only clears the block.
  std::memset(bigEnough, 0x5A, sizeof(TPluginGlobals));
  // The rows run from values that are no usable address to handles that are nearly right. In the
  // last one the handle block, its size and its tag all fit, and only the data block is one byte
  // under sizeof(TPluginGlobals).
  const struct {
    const char* name;
    intptr_t slot;
  } cases[] = {
      {"the small integer 1", 1},
      {"the small integer 2", 2},
      {"the small integer 0x46", 0x46},
      {"a value in the top page", static_cast<intptr_t>(0xFFFFF000u)},
      {"words outside any global block", reinterpret_cast<intptr_t>(staticWords)},
      {"a 4-byte global block", blocks.Handle(4, AddressWord(bigEnough), 0)},
      {"the right size with a wrong tag",
       blocks.Handle(8, AddressWord(bigEnough), host::FourCC("ABCD"))},
      {"the right tag, data at a small integer", blocks.Handle(8, 0x10, shell::kGlobalsHandleTag)},
      {"the right tag, data outside any global block",
       blocks.Handle(8, AddressWord(&staticGlobals), shell::kGlobalsHandleTag)},
      {"the right tag, data in a block one byte short",
       blocks.Handle(8, AddressWord(tooSmall), shell::kGlobalsHandleTag)},
  };
  for (const ModuleCase& module : kModules) {
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(module.file) + ": " + test.name);
      Host host(module.file);
      ASSERT_TRUE(host.loaded());
      // Planted before the module's first call, so the module meets it as if an earlier call had
      // left it there.
      host->dataSlot() = test.slot;

      EXPECT_EQ(host->Call(module.quietSelector), 0);

      // The module has to put its own handle in the slot. An assertion, since the lines below read
      // through the new value.
      ASSERT_NE(host->dataSlot(), test.slot);
      const auto* words = reinterpret_cast<const uint32_t*>(host->dataSlot());
      EXPECT_TRUE(IsLockedMovableBlock(words, 2 * sizeof(uint32_t)));
      EXPECT_EQ(words[1], shell::kGlobalsHandleTag);
      TPluginGlobals expected = FreshGlobals(host->RecordOfKind());
      EXPECT_EQ(BlockBytes(host->ModuleGlobals()), BlockBytes(&expected));
    }
  }
  // Nothing foreign was written to.
  TPluginGlobals zero;
  std::memset(&zero, 0, sizeof zero);
  // Checked once after all 30 runs, three modules with ten slot values each, because the blocks
  // are shared between them.
  EXPECT_EQ(BlockBytes(&staticGlobals), BlockBytes(&zero));
  EXPECT_EQ(BlockBytes(static_cast<TPluginGlobals*>(bigEnough)),
            std::vector<uint8_t>(sizeof(TPluginGlobals), 0x5A));
}

TEST(EntryPointGlobals, FormatOptionsPathCarriesToTheNextCall) {
  Host host("OmbJPEGi.8bi");
  ASSERT_TRUE(host.loaded());
  host::FileSpec fileSpec{};
  std::strcpy(fileSpec.path, "C:\\documents\\photo.final.psd");
  host->formatRecord().fileSpec = &fileSpec;
  ASSERT_EQ(host->Call(host::kFormatOptionsStart), 0);

  // The record still points to this same FileSpec, so the old path can only be found below if the
  // options call copied the text and the estimate call did not read it again.
  std::strcpy(fileSpec.path, "C:\\elsewhere\\other.psd");
  ASSERT_EQ(host->Call(host::kFormatEstimateStart), 0);
  EXPECT_STREQ(host->ModuleGlobals()->outputPath, "C:\\documents\\photo.final.psd");
}

// Calls the exported function directly, because a HostSession always brings a data slot of its
// own. A null slot pointer leaves the module nowhere to keep its handle.
TEST(EntryPointGlobals, NoDataSlotIsReportedAsNoMemory) {
  HMODULE module = LoadLibraryA(shell_test::BinPath("OmbJPEGe.8be").c_str());
  ASSERT_TRUE(module);
  // The step through void* avoids compiler warnings about a cast between unlike function types.
  auto entry = reinterpret_cast<host::EntryPointProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
  ASSERT_TRUE(entry);
  host::ExportRecord record{};
  record.imageMode = host::kModeRGBColor;
  // Starts at a value other than 0, so a module that left it alone would not look successful.
  int16_t result = 1;
  entry(host::kExportPrepare, &record, nullptr, &result);
  EXPECT_EQ(result, host::kResultOutOfMemory);
  FreeLibrary(module);
}

// One range serves all three modules, so it includes numbers a module does not know. Filter
// selector 6 gives kResultBadSelector in the table further down but must give kResultBadMode here,
// so the mode has to be judged before the selector.
std::vector<int16_t> AllSelectorsButAbout() {
  std::vector<int16_t> selectors;
  for (int16_t selector = 1; selector <= 17; ++selector) selectors.push_back(selector);
  return selectors;
}

TEST(EntryPointIndexedColour, EverySelectorButAboutIsRefusedAndTheHandleKept) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    Host host(module.file);
    ASSERT_TRUE(host.loaded());
    // This call is made before the mode changes, so that a filled block exists whose bytes can be
    // compared afterwards.
    ASSERT_EQ(host->Call(module.quietSelector), 0);
    intptr_t handle = host->dataSlot();
    TPluginGlobals* block = host->ModuleGlobals();
    block->hostRecord = nullptr;  // a call that got past the check would set it
    std::strcpy(block->outputPath, "kept");
    std::vector<uint8_t> before = BlockBytes(block);

    host.ImageMode() = host::kModeIndexedColor;
    for (int16_t selector : AllSelectorsButAbout()) {
      SCOPED_TRACE(selector);
      EXPECT_EQ(host->Call(selector), host::kResultBadMode);
      EXPECT_EQ(host->dataSlot(), handle);
      // The comparison covers the block's own result member too: a refused call reports
      // kResultBadMode to the host but leaves no trace in the globals.
      EXPECT_EQ(BlockBytes(block), before);
    }
  }
}

TEST(EntryPointIndexedColour, FirstCallStillKeepsAZeroedHandle) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    Host host(module.file);
    ASSERT_TRUE(host.loaded());
    host.ImageMode() = host::kModeIndexedColor;
    // The refusal comes after the handle is allocated but before the block is filled, so even
    // hostKnown and hostRecord are still zero below.
    EXPECT_EQ(host->Call(module.quietSelector), host::kResultBadMode);
    ASSERT_NE(host->dataSlot(), 0);
    TPluginGlobals zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(BlockBytes(host->ModuleGlobals()), BlockBytes(&zero));
  }
}

struct SelectorCase {
  const char* file;
  int16_t selector;
  int16_t expected;
};

// Selectors that need neither a document run nor a dialog.
const SelectorCase kSelectorTable[] = {
    {"OmbJPEGe.8be", host::kExportContinue, 0},
    {"OmbJPEGe.8be", host::kExportFinish, 0},
    {"OmbJPEGe.8be", host::kExportPrepare, 0},
    {"OmbJPEGe.8be", 5, 0},
    {"OmbJPEGe.8be", 7, 0},
    {"OmbJPEGe.8be", -1, 0},
    {"OmbJPEGf.8bf", host::kFilterParameters, 0},
    {"OmbJPEGf.8bf", host::kFilterPrepare, 0},
    {"OmbJPEGf.8bf", host::kFilterContinue, 0},
    {"OmbJPEGf.8bf", host::kFilterFinish, 0},
    {"OmbJPEGf.8bf", 6, host::kResultBadSelector},
    {"OmbJPEGf.8bf", 7, host::kResultBadSelector},
    {"OmbJPEGf.8bf", 1000, host::kResultBadSelector},
    {"OmbJPEGf.8bf", -1, host::kResultBadSelector},
    {"OmbJPEGi.8bi", 1, 0},
    {"OmbJPEGi.8bi", 4, 0},
    {"OmbJPEGi.8bi", host::kFormatOptionsPrepare, 0},
    {"OmbJPEGi.8bi", host::kFormatOptionsContinue, 0},
    {"OmbJPEGi.8bi", host::kFormatOptionsFinish, 0},
    {"OmbJPEGi.8bi", host::kFormatEstimatePrepare, 0},
    {"OmbJPEGi.8bi", host::kFormatEstimateContinue, 0},
    {"OmbJPEGi.8bi", host::kFormatEstimateFinish, 0},
    {"OmbJPEGi.8bi", host::kFormatWritePrepare, 0},
    {"OmbJPEGi.8bi", host::kFormatWriteContinue, 0},
    {"OmbJPEGi.8bi", host::kFormatWriteFinish, 0},
    {"OmbJPEGi.8bi", 17, 0},
};

// Each row has its own session, so the order of the rows does not matter. The modules treat
// numbers outside their work differently: export 5 and 7 end with 0, filter 6 and 7 with
// kResultBadSelector.
TEST(EntryPointSelectors, TablesOfTheThreeModules) {
  for (const SelectorCase& test : kSelectorTable) {
    SCOPED_TRACE(std::string(test.file) + " selector " + std::to_string(test.selector));
    HostOptions options;
    options.initialResult = 555;  // the module must set the result itself
    Host host(test.file, options);
    ASSERT_TRUE(host.loaded());
    EXPECT_EQ(host->Call(test.selector), test.expected);
  }
}

// Refuses every window this thread tries to create while it lives, so a
// dialog cannot be shown, with or without a display.
class NoWindowsOnThisThread {
 public:
  NoWindowsOnThisThread()
      : hook_(SetWindowsHookExA(WH_CBT, Refuse, nullptr, GetCurrentThreadId())) {}
  ~NoWindowsOnThisThread() { UnhookWindowsHookEx(hook_); }
  // To be checked before the call under test: without the hook the about box could open and wait
  // for a user.
  bool active() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam) {
    // A nonzero answer to HCBT_CREATEWND makes Windows give up creating the window, so the call
    // that wanted it fails. Other hook codes are passed on.
    if (code == HCBT_CREATEWND) return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK hook_;
};

TEST(EntryPointSelectors, AboutThatCannotShowItsBoxReportsOutOfMemory) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    Host host(module.file);
    ASSERT_TRUE(host.loaded());
    // Made after the session, so that loading the module is not affected, and destroyed before it,
    // so that the hook is gone when the session ends.
    NoWindowsOnThisThread noWindows;
    ASSERT_TRUE(noWindows.active());
    EXPECT_EQ(host->Call(host::kSelectorAbout), host::kResultOutOfMemory);
    // Unlike a call refused for indexed colour, this failure is also left in the globals block.
    EXPECT_EQ(host->ModuleGlobals()->result, host::kResultOutOfMemory);
  }
}

TEST(EntryPointSelectors, ContinueEmptiesTheRequestedArea) {
  {
    Host host("OmbJPEGe.8be");
    ASSERT_TRUE(host.loaded());
    // Four nonzero sides, so the zeros checked below must have been written by the module.
    host->exportRecord().theRect = host::Rect{1, 2, 3, 4};
    EXPECT_EQ(host->Call(host::kExportContinue), 0);
    const host::Rect& rect = host->exportRecord().theRect;
    // The OR is zero only if all four sides are; the untouched rectangle would give 1 | 2 | 3 | 4
    // = 7.
    EXPECT_EQ(rect.top | rect.left | rect.bottom | rect.right, 0);
  }
  {
    Host host("OmbJPEGf.8bf");
    ASSERT_TRUE(host.loaded());
    host->filterRecord().inRect = host::Rect{1, 2, 3, 4};
    EXPECT_EQ(host->Call(host::kFilterContinue), 0);
    const host::Rect& rect = host->filterRecord().inRect;
    EXPECT_EQ(rect.top | rect.left | rect.bottom | rect.right, 0);
  }
}

struct EstimateCase {
  int32_t width, height;
  int16_t depth, planes;
  int32_t expectedMin, expectedMax;
};

// The maximum is the raw size: 100 samples of 8 bits take 100 bytes a row, times 50 rows and 3
// planes is 15000. The minimum is an eighth of it, 1875, rounded down, so 3 bytes give 0. For
// 32767 x 32767 even the eighth is over 6.4 billion, so both are held at kMax; an eighth of the
// held maximum would be only 268435455. Two negative sides still give 0 though their product is
// positive, so each field's sign counts.
TEST(FormatSelectors, EstimateSizesTheFile) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const EstimateCase cases[] = {
      {100, 50, 8, 3, 1875, 15000},
      {100, 50, 8, 1, 625, 5000},
      {7, 3, 1, 1, 0, 3},        // a row of 7 one-bit samples takes 1 byte
      {9, 2, 1, 1, 0, 4},        // ... of 9 takes 2
      {32767, 32767, 16, 24, kMax, kMax},  // beyond 32 bits: held at the largest
      // Absurd records: beyond 64 bits, and negative fields.
      {kMax, kMax, 16, 2, kMax, kMax},
      {kMax, kMax, 32767, 32767, kMax, kMax},
      {-100, 50, 8, 3, 0, 0},
      {-100, -50, 8, 3, 0, 0},
      {100, 50, -8, 3, 0, 0},
      {100, 50, 8, -3, 0, 0},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), -32768, -32768, 0, 0},
  };
  for (const EstimateCase& test : cases) {
    SCOPED_TRACE(std::to_string(test.width) + "x" + std::to_string(test.height));
    Host host("OmbJPEGi.8bi");
    ASSERT_TRUE(host.loaded());
    host::FormatRecord& record = host->formatRecord();
    // ImageSize takes the height first. Swapped, the 7 x 3 one-bit case would be 7 rows of 1 byte
    // and expect 7 instead of 3.
    record.imageSize = host::ImageSize{test.height, test.width};
    record.depth = test.depth;
    record.planes = test.planes;
    // Gives data a non-null address, so the null found after the call shows that the module
    // cleared it.
    int unused = 0;
    record.data = &unused;
    EXPECT_EQ(host->Call(host::kFormatEstimateStart), 0);
    EXPECT_EQ(record.minDataBytes, test.expectedMin);
    EXPECT_EQ(record.maxDataBytes, test.expectedMax);
    EXPECT_EQ(record.data, nullptr);
  }
}

TEST(FormatSelectors, OptionsTakeAtMost252CharactersOfTheFileName) {
  Host host("OmbJPEGi.8bi");
  ASSERT_TRUE(host.loaded());
  host::FileSpec fileSpec{};
  // Fills 260 characters without a terminator among them, so the length has to be limited by the
  // module and not by the name.
  std::memset(fileSpec.path, 'p', 260);
  host->formatRecord().fileSpec = &fileSpec;
  int unused = 0;
  host->formatRecord().data = &unused;
  ASSERT_EQ(host->Call(host::kFormatOptionsStart), 0);
  EXPECT_EQ(std::string(host->ModuleGlobals()->outputPath), std::string(252, 'p'));
  EXPECT_EQ(host->formatRecord().data, nullptr);

  // On the same session, where outputPath still holds the 252 characters: a missing file
  // specification must empty the path and not leave the old one.
  host->formatRecord().fileSpec = nullptr;
  ASSERT_EQ(host->Call(host::kFormatOptionsStart), 0);
  EXPECT_STREQ(host->ModuleGlobals()->outputPath, "");
}

}  // namespace
