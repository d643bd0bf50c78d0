// The test host's session: the records it fills for the module's kind, the
// host window, the document and the module, one call and what it logs.
#include "host_session.h"

#include <algorithm>
#include <cstring>

#include <psapi.h>

#include "host_document.h"
#include "ombjplug/fault_hooks.h"
#include "session_log_text.h"
#include "shell/globals.h"

namespace testhost {
namespace {

// Builds what a module sees of its host and runs it one selector at a time. The constructor sets
// up the callback tables and a small pattern document, LoadDocument replaces that document,
// LoadModule finds the entry point, and Call passes it the record for the module's kind. The
// records point into the session and the callbacks find it through active_, so it must stay in
// place while the module uses them. Call also opens an entry in costs_, which the callbacks add to
// and PrintSummary reports.
std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return (length == 0 || length >= sizeof full) ? path : std::string(full, length);
}

// A small asymmetric picture with distinct corners, for runs without a file.
LoadedImage PatternImage() {
  LoadedImage image;
  image.width = 6;
  image.height = 5;
  // Only rgb is filled below, so the kind has to be kColor; for the other kinds ConvertImage would
  // look in indices.
  image.kind = SourceKind::kColor;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Red depends on x alone, from 10 to 210, and green on y alone, from 5 to 205, so swapped
      // axes or channels show in the values.
      image.rgb.push_back(static_cast<uint8_t>(40 * x + 10));
      image.rgb.push_back(static_cast<uint8_t>(50 * y + 5));
      // The sum would give the first pixel 0; 255 sets it apart from its right and lower
      // neighbours, which have 17.
      image.rgb.push_back(static_cast<uint8_t>(x == 0 && y == 0 ? 255 : 17 * (x + y)));
    }
  }
  return image;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// The callbacks carry no session argument, so they serve the session constructed last.
HostSession* HostSession::active_ = nullptr;

HostSession::HostSession(const HostOptions& options, std::ostream& log)
    : options_(options), log_(log) {
  active_ = this;
  // The records describe a usable image even before LoadDocument. A negative mode means that the
  // run chose none.
  image_ = ConvertImage(PatternImage(), options_.mode < 0 ? host::kModeRGBColor : options_.mode);
  PadRows(&image_, options_.rowPadding);

  handles_.version = host::kHandleProcsVersion;
  // The module is told the count from the options, which may differ from the number of pointers
  // filled in; the descriptor suites below do the same.
  handles_.numProcs = options_.handleProcCount;
  handles_.newProc = HandleNew;
  handles_.disposeProc = HandleDispose;
  handles_.getSizeProc = HandleGetSize;
  handles_.setSizeProc = HandleSetSize;
  // Lock and unlock are the fifth and sixth procedures, so they are filled in only when the count
  // covers both.
  if (options_.handleProcCount >= 6) {
    handles_.lockProc = HandleLock;
    handles_.unlockProc = HandleUnlock;
  }

  properties_.version = host::kPropertyProcsVersion;
  properties_.numProcs = host::kPropertyProcsCount;
  properties_.getPropertyProc = GetProperty;
  properties_.setPropertyProc = SetProperty;

  readProcs_.version = host::kReadDescriptorProcsVersion;
  readProcs_.numProcs = options_.readProcCount;
  readProcs_.openReadDescriptorProc = OpenRead;
  readProcs_.closeReadDescriptorProc = CloseRead;
  readProcs_.getKeyProc = GetKey;
  readProcs_.getIntegerProc = GetInteger;
  readProcs_.getBooleanProc = GetBoolean;
  readProcs_.getTextProc = GetText;

  writeProcs_.version = host::kWriteDescriptorProcsVersion;
  writeProcs_.numProcs = options_.writeProcCount;
  writeProcs_.openWriteDescriptorProc = OpenWrite;
  writeProcs_.closeWriteDescriptorProc = CloseWrite;
  writeProcs_.putIntegerProc = PutInteger;
  writeProcs_.putBooleanProc = PutBoolean;
  writeProcs_.putTextProc = PutText;

  descriptors_.version = options_.descriptorVersion;
  descriptors_.playInfo = options_.playInfo;
  descriptors_.recordInfo = options_.recordInfo;
  descriptors_.readDescriptorProcs = &readProcs_;
  descriptors_.writeDescriptorProcs = &writeProcs_;

  if (options_.hostWindow) CreateHostWindow();
  // Has to follow CreateHostWindow, which sets window_. FillRecords then puts the address of
  // platform_ into the records.
  platform_.hwnd = window_;
  FillRecords();
}

HostSession::~HostSession() {
  CloseOutputFile();
  for (ReadToken* token : readTokens_) delete token;
  for (WriteToken* token : writeTokens_) delete token;
  // Calls GlobalFree directly, because DisposeHandle would erase from the set being walked. A
  // replay or recording handle still in use is listed here too.
  for (host::Handle handle : liveHandles_) GlobalFree(static_cast<HGLOBAL>(handle));
  if (module_) FreeLibrary(module_);
  if (window_) DestroyWindow(window_);
  // A newer session may have taken active_ over, and then it has to keep it.
  if (active_ == this) active_ = nullptr;
}

void HostSession::CreateHostWindow() {
  static const char kClassName[] = "OmbrelTestHostWindow";
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  // A window class accepts a system colour index plus one in place of a real brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  window_ = CreateWindowExA(0, kClassName, "Ombrel test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            40, 40, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
  // A failed creation does not stop the run; the module then gets a null window.
  if (window_) {
    SetForegroundWindow(window_);
    SetActiveWindow(window_);
  }
  log_ << "window " << (window_ ? "created" : "none") << std::endl;
}

// A generated size wins over an image path, and the pattern serves when neither is given. When a
// file fails to load, the earlier document and records stay in use.
bool HostSession::LoadDocument(std::string* error) {
  if (options_.generatedWidth > 0 && options_.generatedHeight > 0) {
    // Without a file there is no natural mode, so a negative mode means RGB. Rows are not padded,
    // as a generated document stores none.
    image_ = GeneratedDocument(options_.generatedWidth, options_.generatedHeight,
                               options_.mode < 0 ? host::kModeRGBColor : options_.mode);
  } else {
    LoadedImage loaded;
    if (options_.imagePath.empty()) {
      loaded = PatternImage();
    } else if (!LoadImageFile(options_.imagePath, &loaded, error)) {
      return false;
    }
    int16_t mode = options_.mode < 0 ? NaturalMode(loaded) : options_.mode;
    image_ = ConvertImage(loaded, mode);
    PadRows(&image_, options_.rowPadding);
  }
  // Taken after PadRows, because padding bytes are part of the stored pixels and PrintSummary
  // compares against this value.
  documentChecksum_ = DocumentChecksum();
  // The records still describe the earlier image, so they are rebuilt with the new size and mode.
  FillRecords();
  log_ << "image width=" << image_.width << " height=" << image_.height << " mode=" << image_.mode
       << " planes=" << image_.planes << std::endl;
  return true;
}

// Starts each record from an empty one, so anything the module left there is lost; it belongs
// before the first Call, not between calls.
void HostSession::FillRecords() {
  std::string documentName = options_.documentName;
  if (!options_.documentNameGiven && !options_.imagePath.empty()) {
    documentName = FullPath(options_.imagePath);
  }
  // The height goes first, then the width.
  host::ImageSize size{image_.height, image_.width};

  export_ = host::ExportRecord{};
  export_.progressProc = Progress;
  export_.imageMode = image_.mode;
  export_.imageSize = size;
  // The name is stored as a length byte and then the characters, cut at 255, the most that byte
  // can hold. "a.bmp" becomes 5 followed by its five characters.
  size_t nameLength = std::min<size_t>(documentName.size(), 255);
  export_.filename[0] = static_cast<uint8_t>(nameLength);
  std::memcpy(export_.filename + 1, documentName.data(), nameLength);
  export_.platformData = &platform_;
  export_.displayPixels = DisplayPixels;
  // A count of 0 means that no handle suite is offered at all. The other two records copy this
  // pointer, so export_ has to be filled first.
  export_.handleProcs = options_.handleProcCount > 0 ? &handles_ : nullptr;
  export_.advanceState = AdvanceState;
  export_.descriptorParameters = options_.descriptorSuites ? &descriptors_ : nullptr;

  filter_ = host::FilterRecord{};
  filter_.progressProc = Progress;
  filter_.imageSize = size;
  filter_.imageMode = image_.mode;
  filter_.platformData = &platform_;
  filter_.displayPixels = DisplayPixels;
  filter_.handleProcs = export_.handleProcs;
  filter_.advanceState = AdvanceState;
  filter_.propertyProcs = options_.propertySuite ? &properties_ : nullptr;
  filter_.descriptorParameters = export_.descriptorParameters;

  format_ = host::FormatRecord{};
  format_.progressProc = Progress;
  // Marks that no output file is open; Call tests for this value before it probes the file.
  format_.dataFork = HFILE_ERROR;
  std::memset(&fileSpec_, 0, sizeof fileSpec_);
  if (!options_.outputPath.empty()) {
    std::string path = FullPath(options_.outputPath);
    // Copies at most one byte less than the field holds, and the field was zeroed above, so the
    // path stays null-terminated.
    std::strncpy(fileSpec_.path, path.c_str(), sizeof fileSpec_.path - 1);
  }
  format_.fileSpec = &fileSpec_;
  format_.imageMode = image_.mode;
  format_.imageSize = size;
  format_.depth = 8;
  format_.planes = static_cast<int16_t>(image_.planes);
  // Starts with each plane mapped to itself; TakeFormat reads the map at each request, so the
  // module may reorder it.
  for (int i = 0; i < host::kPlaneMapSize; ++i) format_.planeMap[i] = static_cast<int16_t>(i);
  format_.displayPixels = DisplayPixels;
  format_.handleProcs = export_.handleProcs;
  format_.advanceState = AdvanceState;
  format_.descriptorParameters = export_.descriptorParameters;
}

// The steps depend on each other: the module must be loaded before ReadPluginInfo can name the
// entry point, and only then can that be looked up. After a later failure module_ stays set and
// the destructor frees it.
bool HostSession::LoadModule(const std::string& path, std::string* error) {
  // The module's own folder is searched first for the DLLs it needs; that
  // takes a full path.
  module_ = LoadLibraryExA(FullPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  if (!ReadPluginInfo(module_, &plugin_, error)) return false;
  entry_ = reinterpret_cast<host::EntryPointProc>(
      reinterpret_cast<void*>(GetProcAddress(module_, plugin_.entryPoint.c_str())));
  // The module's library is in the process only after the load above, and the faults have to be
  // set before the first Call.
  InjectFaults();
  log_ << "pipl kind=" << FourCCText(plugin_.kind) << " name=" << Quoted(plugin_.name.c_str(), plugin_.name.size())
       << " entry=" << plugin_.entryPoint << std::endl;
  if (!entry_) {
    *error = "the module does not export " + plugin_.entryPoint;
    return false;
  }
  return true;
}

// The library is the one the module loaded; its fault hooks are found by name.
void HostSession::InjectFaults() {
  // Two negative values mean that no fault is asked for. If just one is set, both hooks are still
  // called and the other gets its negative value.
  if (options_.diskFullAfter < 0 && options_.failAllocationAfter < 0) return;
  // Finds a library that is already loaded and adds no reference, so nothing has to be released.
  HMODULE library = GetModuleHandleA("ombjplug.dll");
  auto diskFull = reinterpret_cast<void(OMBJ_CDECL*)(int64_t)>(reinterpret_cast<void*>(
      library ? GetProcAddress(library, kOmbjFailFileWritesAfterName) : nullptr));
  auto allocation = reinterpret_cast<void(OMBJ_CDECL*)(int)>(reinterpret_cast<void*>(
      library ? GetProcAddress(library, kOmbjFailAllocationAfterName) : nullptr));
  if (!diskFull || !allocation) {
    log_ << "error: the module's library offers no fault hooks" << std::endl;
    return;
  }
  diskFull(options_.diskFullAfter);
  allocation(options_.failAllocationAfter);
  log_ << "faults disk-full-after=" << options_.diskFullAfter
       << " fail-allocation-after=" << options_.failAllocationAfter << std::endl;
}

uint64_t HostSession::DocumentChecksum() const {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the stored pixels
  // Padding bytes count as well. A generated document stores no pixels, so its checksum is the
  // starting value each time.
  for (uint8_t byte : image_.pixels) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// A kind that is neither filter nor format gets the export record, the same rule as in
// AdvanceState.
void* HostSession::RecordOfKind() {
  if (plugin_.kind == host::kKindFilter) return &filter_;
  if (plugin_.kind == host::kKindFormat) return &format_;
  return &export_;
}

// The slot is the address of 32-bit words the module set up: the first is the address of its
// globals, the second the tag that PrintGlobals checks. Null as long as the slot is empty.
TPluginGlobals* HostSession::ModuleGlobals() const {
  if (!dataSlot_) return nullptr;
  auto* words = reinterpret_cast<const uint32_t*>(dataSlot_);
  return reinterpret_cast<TPluginGlobals*>(static_cast<uintptr_t>(words[0]));
}

int16_t HostSession::Call(int16_t selector) {
  // The output file is opened ahead of the entry point, so that it is there when the module runs
  // these two selectors.
  if (plugin_.kind == host::kKindFormat &&
      (selector == host::kFormatWritePrepare || selector == host::kFormatWriteStart)) {
    OpenOutputFile();
  }
  // A module that does not write its result hands this value back, which makes the omission
  // visible.
  int16_t result = options_.initialResult;
  if (!entry_) {
    log_ << "error: no module loaded" << std::endl;
    return result;
  }
  // Pushed before the first sample, because SamplePrivateBytes records into the last entry and
  // does nothing without one.
  costs_.push_back(CallCost{selector});
  SamplePrivateBytes();
  // The first sample becomes the baseline from which PrintSummary measures the rise during this
  // call.
  costs_.back().startPrivate = costs_.back().peakPrivate;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // The module keeps its globals in dataSlot_, which holds its value from one call to the next.
  entry_(selector, RecordOfKind(), &dataSlot_, &result);
  QueryPerformanceCounter(&end);
  SamplePrivateBytes();
  costs_.back().seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  log_ << "call selector=" << selector << " (" << SelectorName(plugin_.kind, selector)
       << ") result=" << result << std::endl;
  // Call does not set the count back, so progress from earlier selectors is included.
  if (progressCalls_) {
    log_ << "progress calls=" << progressCalls_ << " last=" << lastProgressDone_ << '/'
         << lastProgressTotal_ << std::endl;
  }
  if (options_.printGlobals) PrintGlobals();
  if (plugin_.kind == host::kKindFormat && selector == host::kFormatWriteStart &&
      format_.dataFork != HFILE_ERROR) {
    // The file is the host's: the module must leave it open.
    bool open = _llseek(format_.dataFork, 0, FILE_CURRENT) != HFILE_ERROR;
    // Seeking by 0 from the current position moves nothing but fails on a closed file, which tells
    // the two states apart.
    log_ << "output dataFork=" << (open ? "open" : "closed") << std::endl;
  }
  // Closed only after the call, since the module may still write during the finish selector.
  if (plugin_.kind == host::kKindFormat && selector == host::kFormatWriteFinish) {
    CloseOutputFile();
  }
  return result;
}

void HostSession::PrintGlobals() {
  if (!dataSlot_) {
    log_ << "globals slot=empty" << std::endl;
    return;
  }
  auto* words = reinterpret_cast<const uint32_t*>(dataSlot_);
  const TPluginGlobals* globals = ModuleGlobals();
  // Shows whether the globals point at the record that Call passes for this kind, at some other
  // address or nowhere.
  const char* record = globals->hostRecord == nullptr      ? "null"
                       : globals->hostRecord == RecordOfKind() ? "current"
                                                               : "other";
  log_ << "globals tag=" << (words[1] == shell::kGlobalsHandleTag ? "FOTO" : "bad")
       << " result=" << globals->result << " hostKnown=" << static_cast<int>(globals->hostKnown)
       << " hostRecord=" << record << " pathHandle=" << (globals->pathHandle ? "set" : "null")
       << " outputPath=" << Quoted(globals->outputPath, sizeof globals->outputPath)
       << std::endl;
}

void HostSession::PrintSummary() {
  // What the host itself still holds is not the module's leak.
  int held = descriptors_.descriptor && liveHandles_.count(descriptors_.descriptor) ? 1 : 0;
  // Handles the module was given and did not dispose, such as those from GetText or GetProperty,
  // remain in this number.
  log_ << "handles live=" << liveHandles() - held << " bad-disposals=" << badDisposals_
       << " document-writes=" << documentWrites_
       << " document-changed=" << (DocumentChecksum() != documentChecksum_ ? 1 : 0) << std::endl;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    // The whole process, the host's document and delivery buffers included
    // (under Wine the peak is the private bytes at this moment).
    log_ << "memory peak-private=" << memory.PeakPagefileUsage << std::endl;
  }
  for (const CallCost& cost : costs_) {
    // A call is listed when it took at least 50 ms or made the host allocate a delivery buffer.
    if (cost.seconds < 0.05 && cost.deliveryBytes == 0) continue;  // only the calls that did the work
    // Call sets the start to the first peak, and the peak only rises after that, so this unsigned
    // difference cannot wrap.
    const SIZE_T above = cost.peakPrivate - cost.startPrivate;
    // Adding 0.5 rounds to whole milliseconds: 0.0617 s gives 62. The module's peak is the rise
    // less the host's buffer, held at 0: a rise of 10000000 bytes with 4000000 for delivery leaves
    // 6000000.
    log_ << "cost selector=" << cost.selector << " ms=" << static_cast<long>(cost.seconds * 1000 + 0.5)
         << " host-delivery-ms=" << static_cast<long>(cost.deliverySeconds * 1000 + 0.5)
         << " private-peak-above-start=" << above << " host-delivery-bytes=" << cost.deliveryBytes
         << " module-peak=" << (above > cost.deliveryBytes ? above - cost.deliveryBytes : 0) << std::endl;
  }
}

// Peaks are seen only at the moments this runs: around the entry point, on progress and after an
// export delivery. A failed query keeps the last maximum.
void HostSession::SamplePrivateBytes() {
  if (costs_.empty()) return;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    costs_.back().peakPrivate = std::max<SIZE_T>(costs_.back().peakPrivate, memory.PagefileUsage);
}

}  // namespace testhost
