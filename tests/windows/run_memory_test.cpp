// The global-memory blocks an export run holds, counted in this process:
// the test host's session runs the built export module, whose calls of
// GlobalAlloc, GlobalReAlloc and GlobalFree (and those of the library it
// loaded) go through counting wrappers patched into their import tables.
// The reconstruction buffer is held only while the dialog is open: a silent
// playback never allocates it, and no block of its size is live while the
// final write reports its progress. The whole image is copied into a DIB
// only for the dialog: a silent playback encodes the host's rows. The files
// are those ombjpeg writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_store.h"
#include "host_session.h"
#include "run_test_support.h"
#include "shell_test_support.h"
#include "window_robot.h"

namespace {

// Whose import a block was allocated through: the module's own (the image's
// DIB, the reconstruction buffer, the thumbnail preview's buffer, the
// globals it keeps between calls) or the library's (coefficients, streams,
// scaled thumbnails).
enum Origin { kModule, kLibrary };

struct Block {
  SIZE_T size;
  Origin origin;
};

// The blocks of both: live, the most held at once, every size the module
// (and either of them) allocated, and what was live at the host's progress
// calls (the final write's).
struct BlockCounts {
  std::map<HGLOBAL, Block> live;
  SIZE_T liveBytes = 0, peakBytes = 0;
  std::vector<SIZE_T> moduleAllocations, allAllocations;
  SIZE_T sizeAtProgress = 0;  // the module's block size looked for while writing
  int progressCalls = 0, progressCallsHoldingSize = 0;
  SIZE_T peakAtProgress = 0;
  SIZE_T peakWithBuffer = 0;  // while the module holds the reconstruction buffer: the dialog is open

  void Add(HGLOBAL block, Origin origin, bool resized) {
    if (!block) return;
    const SIZE_T size = GlobalSize(block);
    live[block] = Block{size, origin};
    liveBytes += size;
    if (origin == kModule && !resized) moduleAllocations.push_back(size);
    if (!resized) allAllocations.push_back(size);
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    if (liveBytes > peakWithBuffer && ModuleHolds(sizeAtProgress)) peakWithBuffer = liveBytes;
  }
  void Remove(HGLOBAL block) {
    auto found = live.find(block);
    if (found == live.end()) return;
    liveBytes -= found->second.size;
    live.erase(found);
  }
  bool ModuleHolds(SIZE_T size) const {
    for (const auto& entry : live)
      if (entry.second.origin == kModule && entry.second.size == size) return true;
    return false;
  }
};

BlockCounts* counts = nullptr;
using AllocProc = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using ReAllocProc = HGLOBAL(WINAPI*)(HGLOBAL, SIZE_T, UINT);
using FreeProc = HGLOBAL(WINAPI*)(HGLOBAL);
AllocProc realAlloc = GlobalAlloc;
ReAllocProc realReAlloc = GlobalReAlloc;
FreeProc realFree = GlobalFree;

template <Origin origin>
HGLOBAL WINAPI CountingAlloc(UINT flags, SIZE_T bytes) {
  HGLOBAL block = realAlloc(flags, bytes);
  if (counts) counts->Add(block, origin, false);
  return block;
}

template <Origin origin>
HGLOBAL WINAPI CountingReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
  if (counts) counts->Remove(block);
  HGLOBAL moved = realReAlloc(block, bytes, flags);
  if (counts) counts->Add(moved ? moved : block, origin, true);
  return moved;
}

HGLOBAL WINAPI CountingFree(HGLOBAL block) {
  if (counts) counts->Remove(block);
  return realFree(block);
}

// Points the module's import of function from kernel32 at replacement.
bool PatchImport(HMODULE module, const char* function, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return false;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
       ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "kernel32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

void HOST_API CountingProgress(int, int) {
  ++counts->progressCalls;
  if (counts->ModuleHolds(counts->sizeAtProgress)) ++counts->progressCallsHoldingSize;
  if (counts->liveBytes > counts->peakAtProgress) counts->peakAtProgress = counts->liveBytes;
}

struct MemoryCase {
  const char* name;
  bool dialog;  // shown (and answered with OK), else a silent playback
  bool gray;
};

TEST(ExportRunMemory, TheReconstructionBufferAndTheImagesDibAreHeldOnlyForTheDialog) {
  const MemoryCase cases[] = {
      {"silent playback, colour", false, false},
      {"silent playback, gray", false, true},
      {"dialog shown, colour", true, false},
      {"dialog shown, gray", true, true},
  };
  const int width = 1200, height = 800;
  for (const MemoryCase& test : cases) {
    SCOPED_TRACE(test.name);
    run_test::ScratchFolder scratch(std::string("run-memory-") + (test.dialog ? "dialog" : "silent"));
    const std::string image = scratch / (test.gray ? "source.pgm" : "source.ppm");
    run_test::WritePatternImage(image, width, height, test.gray);
    const std::string target = scratch / "written.jpg";
    run_test::Settings settings;
    testhost::DescriptorItems items;
    std::string error;
    ASSERT_TRUE(testhost::DescriptorFromText(run_test::Recording(settings, target), &items, &error)) << error;

    testhost::HostOptions options;
    options.imagePath = image;
    options.playInfo = test.dialog ? host::kPlayShowDialog : host::kPlaySilent;
    std::ostringstream log;
    testhost::HostSession session(options, log);
    ASSERT_TRUE(session.LoadDocument(&error)) << error;
    ASSERT_TRUE(session.LoadModule(shell_test::BinPath("OmbJPEGe.8be"), &error)) << error;
    HMODULE module = GetModuleHandleA("OmbJPEGe.8be"), library = GetModuleHandleA("ombjplug.dll");
    ASSERT_TRUE(module && library);
    ASSERT_TRUE(PatchImport(module, "GlobalAlloc", reinterpret_cast<void*>(CountingAlloc<kModule>)));
    PatchImport(module, "GlobalReAlloc", reinterpret_cast<void*>(CountingReAlloc<kModule>));
    ASSERT_TRUE(PatchImport(module, "GlobalFree", reinterpret_cast<void*>(CountingFree)));
    ASSERT_TRUE(PatchImport(library, "GlobalAlloc", reinterpret_cast<void*>(CountingAlloc<kLibrary>)));
    ASSERT_TRUE(PatchImport(library, "GlobalReAlloc", reinterpret_cast<void*>(CountingReAlloc<kLibrary>)));
    ASSERT_TRUE(PatchImport(library, "GlobalFree", reinterpret_cast<void*>(CountingFree)));
    session.exportRecord().progressProc = CountingProgress;
    session.SetReplay(items);

    const int bytesPerPixel = test.gray ? 1 : 3;
    const SIZE_T previewBytes = static_cast<SIZE_T>((width * bytesPerPixel + 3) & ~3) * height;
    const SIZE_T dibBytes = sizeof(BITMAPINFOHEADER) + (test.gray ? 1024 : 0) + previewBytes;
    // The reconstruction buffer also holds the preview encoder's
    // coefficients: 2 bytes a sample, and half as many chroma samples again.
    const int mcu = test.gray ? 8 : 16;
    const SIZE_T coefficientBytes = static_cast<SIZE_T>((width + mcu - 1) / mcu * mcu) *
                                    ((height + mcu - 1) / mcu * mcu) * (test.gray ? 2 : 3);
    const SIZE_T reconstructionBytes = std::max(previewBytes, coefficientBytes);
    BlockCounts blocks;
    blocks.sizeAtProgress = reconstructionBytes;
    counts = &blocks;
    std::unique_ptr<testhost::WindowRobot> robot;
    if (test.dialog) {
      testhost::WindowRobotOptions answers;
      answers.acceptDialog = true;
      answers.saveAs = target;
      robot = std::make_unique<testhost::WindowRobot>(answers, GetCurrentThreadId());
    }
    const int16_t result = session.RunSequence();
    if (robot) robot->Finish(log);
    counts = nullptr;
    ASSERT_EQ(result, 0) << log.str();
    // Only the small globals block the module keeps between calls stays.
    for (const auto& entry : blocks.live) EXPECT_LT(entry.second.size, 65536u) << "a block left after the run";

    int previewSized = 0;
    std::string sizes;
    for (SIZE_T size : blocks.moduleAllocations) {
      previewSized += size == reconstructionBytes;
      sizes += " " + std::to_string(size);
    }
    EXPECT_EQ(previewSized, test.dialog ? 1 : 0) << "reconstruction buffers among the module's blocks:" << sizes;
    const int dibSized = static_cast<int>(std::count(blocks.allAllocations.begin(), blocks.allAllocations.end(), dibBytes));
    EXPECT_EQ(dibSized, test.dialog ? 1 : 0) << "whole DIBs of the image";
    EXPECT_GT(blocks.progressCalls, 5);
    EXPECT_EQ(blocks.progressCallsHoldingSize, 0) << "the buffer is held while the image is written";
    const double pixels = static_cast<double>(width) * height;
    std::printf("[ %s ] global blocks per pixel: peak %.2f, dialog open %.2f, while writing %.2f\n", test.name,
                static_cast<double>(blocks.peakBytes) / pixels, static_cast<double>(blocks.peakWithBuffer) / pixels,
                static_cast<double>(blocks.peakAtProgress) / pixels);
    if (!test.dialog) {
      // A silent run holds the encoder's rows, strip buffers and band
      // symbol stores, the coded bands on their way out and the output:
      // under 4 bytes a pixel in colour, 2 in gray, at this size.
      EXPECT_LT(static_cast<double>(blocks.peakBytes), (test.gray ? 2.0 : 4.0) * pixels) << "bytes held by a silent run";
    }
    const std::vector<uint8_t> reference = run_test::ReferenceJpeg(image, settings, scratch.path());
    if (test.dialog) {
      // The previews' encoder keeps its coefficients in the reconstruction
      // buffer: beside the image's DIB, that buffer and the previews' memory
      // stream (the JPEG, in steps of 8 KB), the dialog holds less than a
      // byte a pixel (the coder's own buffer of the JPEG, some 0.6 of this
      // pattern).
      const double stream = static_cast<double>(reference.size() + 8192);
      EXPECT_LT(static_cast<double>(blocks.peakWithBuffer), dibBytes + reconstructionBytes + stream + 1.0 * pixels)
          << "bytes held while the dialog was open";
    }

    EXPECT_EQ(omb_test::ReadFileBytes(target), reference) << "the file ombjpeg writes";
  }
}

}  // namespace
