// The test host's records, callbacks and call sequences.
#include "host_session.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include <psapi.h>

#include "host_display.h"
#include "host_document.h"
#include "host_errors.h"
#include "ombjplug/fault_hooks.h"
#include "shell/globals.h"

namespace testhost {
namespace {

constexpr int kMaxContinueCalls = 1000;

bool Empty(const host::Rect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

std::string RectText(const host::Rect& rect) {
  std::ostringstream out;
  out << rect.top << ',' << rect.left << ',' << rect.bottom << ',' << rect.right;
  return out.str();
}

std::string Quoted(const char* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length && text[i]; ++i) {
    char c = text[i];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return (length == 0 || length >= sizeof full) ? path : std::string(full, length);
}

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A small asymmetric picture with distinct corners, for runs without a file.
LoadedImage PatternImage() {
  LoadedImage image;
  image.width = 6;
  image.height = 5;
  image.kind = SourceKind::kColor;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      image.rgb.push_back(static_cast<uint8_t>(40 * x + 10));
      image.rgb.push_back(static_cast<uint8_t>(50 * y + 5));
      image.rgb.push_back(static_cast<uint8_t>(x == 0 && y == 0 ? 255 : 17 * (x + y)));
    }
  }
  return image;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HostSession* HostSession::active_ = nullptr;

bool ReadPluginInfo(HMODULE module, PluginInfo* info, std::string* error) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(host::kPluginResourceId),
                              host::kPropertyListType);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  DWORD size = found ? SizeofResource(module, found) : 0;
  if (!bytes || size < 10) {
    *error = "no PiPL resource";
    return false;
  }
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                 (static_cast<uint32_t>(bytes[at + 3]) << 24));
  };
  uint32_t count = u32(6);
  size_t pos = 10;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - pos < 16) {
      *error = "PiPL cut short";
      return false;
    }
    uint32_t key = u32(pos + 4);
    uint32_t length = u32(pos + 12);
    const uint8_t* data = bytes + pos + 16;
    if (size - pos - 16 < length) {
      *error = "PiPL property cut short";
      return false;
    }
    if (key == host::kPropertyKind && length >= 4) {
      info->kind = u32(pos + 16);
    } else if (key == host::kPropertyName && length >= 1 && data[0] < length) {
      info->name.assign(reinterpret_cast<const char*>(data + 1), data[0]);
    } else if (key == host::kPropertyEntryPoint) {
      info->entryPoint.assign(reinterpret_cast<const char*>(data),
                              strnlen(reinterpret_cast<const char*>(data), length));
    }
    pos += 16 + ((length + 3) & ~3u);
  }
  if (!info->kind || info->entryPoint.empty()) {
    *error = "PiPL without kind or entry point";
    return false;
  }
  return true;
}

const char* SelectorName(host::FourCharCode kind, int16_t selector) {
  if (selector == host::kSelectorAbout) return "about";
  if (kind == host::kKindExport) {
    switch (selector) {
      case host::kExportStart: return "start";
      case host::kExportContinue: return "continue";
      case host::kExportFinish: return "finish";
      case host::kExportPrepare: return "prepare";
    }
  } else if (kind == host::kKindFilter) {
    switch (selector) {
      case host::kFilterParameters: return "parameters";
      case host::kFilterPrepare: return "prepare";
      case host::kFilterStart: return "start";
      case host::kFilterContinue: return "continue";
      case host::kFilterFinish: return "finish";
    }
  } else if (kind == host::kKindFormat) {
    static const char* const kNames[] = {
        "options-prepare", "options-start", "options-continue", "options-finish",
        "estimate-prepare", "estimate-start", "estimate-continue", "estimate-finish",
        "write-prepare", "write-start", "write-continue", "write-finish"};
    if (selector >= host::kFormatOptionsPrepare && selector <= host::kFormatWriteFinish) {
      return kNames[selector - host::kFormatOptionsPrepare];
    }
  }
  return "other";
}

HostSession::HostSession(const HostOptions& options, std::ostream& log)
    : options_(options), log_(log) {
  active_ = this;
  image_ = ConvertImage(PatternImage(), options_.mode < 0 ? host::kModeRGBColor : options_.mode);
  PadRows(&image_, options_.rowPadding);

  handles_.version = host::kHandleProcsVersion;
  handles_.numProcs = options_.handleProcCount;
  handles_.newProc = HandleNew;
  handles_.disposeProc = HandleDispose;
  handles_.getSizeProc = HandleGetSize;
  handles_.setSizeProc = HandleSetSize;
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
  platform_.hwnd = window_;
  FillRecords();
}

HostSession::~HostSession() {
  CloseOutputFile();
  for (ReadToken* token : readTokens_) delete token;
  for (WriteToken* token : writeTokens_) delete token;
  for (host::Handle handle : liveHandles_) GlobalFree(static_cast<HGLOBAL>(handle));
  if (module_) FreeLibrary(module_);
  if (window_) DestroyWindow(window_);
  if (active_ == this) active_ = nullptr;
}

void HostSession::CreateHostWindow() {
  static const char kClassName[] = "OmbrelTestHostWindow";
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  window_ = CreateWindowExA(0, kClassName, "Ombrel test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            40, 40, 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
  if (window_) {
    SetForegroundWindow(window_);
    SetActiveWindow(window_);
  }
  log_ << "window " << (window_ ? "created" : "none") << std::endl;
}

bool HostSession::LoadDocument(std::string* error) {
  if (options_.generatedWidth > 0 && options_.generatedHeight > 0) {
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
  documentChecksum_ = DocumentChecksum();
  FillRecords();
  log_ << "image width=" << image_.width << " height=" << image_.height << " mode=" << image_.mode
       << " planes=" << image_.planes << std::endl;
  return true;
}

void HostSession::FillRecords() {
  std::string documentName = options_.documentName;
  if (!options_.documentNameGiven && !options_.imagePath.empty()) {
    documentName = FullPath(options_.imagePath);
  }
  host::ImageSize size{image_.height, image_.width};

  export_ = host::ExportRecord{};
  export_.progressProc = Progress;
  export_.imageMode = image_.mode;
  export_.imageSize = size;
  size_t nameLength = std::min<size_t>(documentName.size(), 255);
  export_.filename[0] = static_cast<uint8_t>(nameLength);
  std::memcpy(export_.filename + 1, documentName.data(), nameLength);
  export_.platformData = &platform_;
  export_.displayPixels = DisplayPixels;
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
  format_.dataFork = HFILE_ERROR;
  std::memset(&fileSpec_, 0, sizeof fileSpec_);
  if (!options_.outputPath.empty()) {
    std::string path = FullPath(options_.outputPath);
    std::strncpy(fileSpec_.path, path.c_str(), sizeof fileSpec_.path - 1);
  }
  format_.fileSpec = &fileSpec_;
  format_.imageMode = image_.mode;
  format_.imageSize = size;
  format_.depth = 8;
  format_.planes = static_cast<int16_t>(image_.planes);
  for (int i = 0; i < host::kPlaneMapSize; ++i) format_.planeMap[i] = static_cast<int16_t>(i);
  format_.displayPixels = DisplayPixels;
  format_.handleProcs = export_.handleProcs;
  format_.advanceState = AdvanceState;
  format_.descriptorParameters = export_.descriptorParameters;
}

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
  if (options_.diskFullAfter < 0 && options_.failAllocationAfter < 0) return;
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
  for (uint8_t byte : image_.pixels) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

void* HostSession::RecordOfKind() {
  if (plugin_.kind == host::kKindFilter) return &filter_;
  if (plugin_.kind == host::kKindFormat) return &format_;
  return &export_;
}

TPluginGlobals* HostSession::ModuleGlobals() const {
  if (!dataSlot_) return nullptr;
  auto* words = reinterpret_cast<const uint32_t*>(dataSlot_);
  return reinterpret_cast<TPluginGlobals*>(static_cast<uintptr_t>(words[0]));
}

int16_t HostSession::Call(int16_t selector) {
  if (plugin_.kind == host::kKindFormat &&
      (selector == host::kFormatWritePrepare || selector == host::kFormatWriteStart)) {
    OpenOutputFile();
  }
  int16_t result = options_.initialResult;
  if (!entry_) {
    log_ << "error: no module loaded" << std::endl;
    return result;
  }
  entry_(selector, RecordOfKind(), &dataSlot_, &result);
  log_ << "call selector=" << selector << " (" << SelectorName(plugin_.kind, selector)
       << ") result=" << result << std::endl;
  if (progressCalls_) {
    log_ << "progress calls=" << progressCalls_ << " last=" << lastProgressDone_ << '/'
         << lastProgressTotal_ << std::endl;
  }
  if (options_.printGlobals) PrintGlobals();
  if (plugin_.kind == host::kKindFormat && selector == host::kFormatWriteStart &&
      format_.dataFork != HFILE_ERROR) {
    // The file is the host's: the module must leave it open.
    bool open = _llseek(format_.dataFork, 0, FILE_CURRENT) != HFILE_ERROR;
    log_ << "output dataFork=" << (open ? "open" : "closed") << std::endl;
  }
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
  const char* record = globals->hostRecord == nullptr      ? "null"
                       : globals->hostRecord == RecordOfKind() ? "current"
                                                               : "other";
  log_ << "globals tag=" << (words[1] == shell::kGlobalsHandleTag ? "FOTO" : "bad")
       << " result=" << globals->result << " hostKnown=" << static_cast<int>(globals->hostKnown)
       << " hostRecord=" << record << " pathHandle=" << (globals->pathHandle ? "set" : "null")
       << " outputPath=" << Quoted(globals->outputPath, sizeof globals->outputPath)
       << std::endl;
}

bool HostSession::RequestPending() {
  if (plugin_.kind == host::kKindFilter) {
    return !Empty(filter_.inRect) || !Empty(filter_.outRect) || !Empty(filter_.maskRect);
  }
  if (plugin_.kind == host::kKindFormat) return format_.data != nullptr;
  return !Empty(export_.theRect);
}

int16_t HostSession::RunPhase(int16_t prepare, int16_t start, int16_t next, int16_t finish) {
  int16_t result = Call(prepare);
  if (result != 0) return result;
  result = Call(start);
  if (result != 0) return result;
  for (int i = 0; i < kMaxContinueCalls && RequestPending(); ++i) {
    result = Call(next);
    if (result != 0) return result;
  }
  if (RequestPending()) log_ << "warning: the module kept requesting data" << std::endl;
  return Call(finish);
}

int16_t HostSession::RunSequence() {
  if (plugin_.kind == host::kKindExport) {
    return RunPhase(host::kExportPrepare, host::kExportStart, host::kExportContinue,
                    host::kExportFinish);
  }
  if (plugin_.kind == host::kKindFilter) {
    int16_t result = Call(host::kFilterParameters);
    if (result != 0) return result;
    return RunPhase(host::kFilterPrepare, host::kFilterStart, host::kFilterContinue,
                    host::kFilterFinish);
  }
  int16_t result = RunPhase(host::kFormatOptionsPrepare, host::kFormatOptionsStart,
                            host::kFormatOptionsContinue, host::kFormatOptionsFinish);
  if (result == 0) {
    result = RunPhase(host::kFormatEstimatePrepare, host::kFormatEstimateStart,
                      host::kFormatEstimateContinue, host::kFormatEstimateFinish);
    log_ << "estimate minDataBytes=" << format_.minDataBytes
         << " maxDataBytes=" << format_.maxDataBytes << std::endl;
  }
  bool writing = result == 0;
  if (writing) {
    result = RunPhase(host::kFormatWritePrepare, host::kFormatWriteStart,
                      host::kFormatWriteContinue, host::kFormatWriteFinish);
  }
  CloseOutputFile();
  // Like a host, keep no file of a save that did not complete.
  if (writing && result != 0 && fileSpec_.path[0] && DeleteFileA(fileSpec_.path)) {
    log_ << "output file removed (the save did not complete)" << std::endl;
  }
  return result;
}

// The format kind writes into a file the host creates before the write
// phase and closes after it.
void HostSession::OpenOutputFile() {
  if (format_.dataFork != HFILE_ERROR || !fileSpec_.path[0]) return;
  format_.dataFork = _lcreat(fileSpec_.path, 0);
  log_ << "output file=" << Quoted(fileSpec_.path, sizeof fileSpec_.path)
       << " dataFork=" << (format_.dataFork == HFILE_ERROR ? "failed" : "open") << std::endl;
}

void HostSession::CloseOutputFile() {
  if (format_.dataFork == HFILE_ERROR) return;
  _lclose(format_.dataFork);
  format_.dataFork = HFILE_ERROR;
}

void HostSession::SetReplay(const DescriptorItems& items) {
  if (descriptors_.descriptor) DisposeHandle(descriptors_.descriptor);
  std::vector<uint8_t> encoded = EncodeDescriptor(items);
  descriptors_.descriptor = NewHandleWith(encoded.data(), encoded.size());
  log_ << "replay keys=" << items.size() << " playInfo=" << descriptors_.playInfo << std::endl;
}

bool HostSession::RecordedItems(DescriptorItems* items) const {
  // Only what closing a write descriptor produced is a recording; a played
  // descriptor the module left in place is not.
  if (!descriptors_.descriptor || descriptors_.descriptor != recording_) return false;
  std::vector<uint8_t> bytes = HandleBytes(descriptors_.descriptor);
  return DecodeDescriptor(bytes.data(), bytes.size(), items);
}

bool HostSession::SaveRecording(const std::string& path, std::string* error) const {
  DescriptorItems items;
  if (!RecordedItems(&items)) {
    log_ << "record keys=0 (nothing recorded)" << std::endl;
    return true;
  }
  std::ofstream out(path, std::ios::binary);
  out << DescriptorToText(items);
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  log_ << "record keys=" << items.size() << " recordInfo=" << descriptors_.recordInfo
       << " file=" << Quoted(path.c_str(), path.size()) << std::endl;
  return true;
}

void HostSession::PrintSummary() {
  // What the host itself still holds is not the module's leak.
  int held = descriptors_.descriptor && liveHandles_.count(descriptors_.descriptor) ? 1 : 0;
  log_ << "handles live=" << liveHandles() - held << " bad-disposals=" << badDisposals_
       << " document-writes=" << documentWrites_
       << " document-changed=" << (DocumentChecksum() != documentChecksum_ ? 1 : 0) << std::endl;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    log_ << "memory peak-private=" << memory.PeakPagefileUsage << std::endl;
  }
}

// ---------------------------------------------------------------------------
// advanceState

host::Result HostSession::DeliverRows(const host::Rect& rect, int16_t loPlane, int16_t hiPlane,
                                      void** data, int32_t* rowBytes) {
  *data = nullptr;
  if (Empty(rect)) return options_.advanceError;
  if (rect.top < 0 || rect.left < 0 || rect.bottom > image_.height || rect.right > image_.width ||
      loPlane < 0 || hiPlane < loPlane || hiPlane >= image_.planes) {
    return kHostBadRequest;
  }
  if (options_.advanceError != 0) return options_.advanceError;
  int planes = hiPlane - loPlane + 1;
  int width = rect.right - rect.left;
  // The whole stored document is handed out as it is, as hosts do.
  if (!image_.pixels.empty() && planes == image_.planes && width == image_.width &&
      rect.bottom - rect.top == image_.height) {
    *data = image_.pixels.data();
    *rowBytes = static_cast<int32_t>(image_.Stride());
    return host::kResultOk;
  }
  int32_t stride = width * planes + options_.rowPadding;
  // Padding bytes carry a sentinel so a module that copies them shows it.
  try {
    delivered_.assign(static_cast<size_t>(stride) * (rect.bottom - rect.top), 0xCD);
  } catch (const std::bad_alloc&) {
    delivered_.clear();
    return kHostNoMemory;
  }
  for (int y = rect.top; y < rect.bottom; ++y) {
    uint8_t* row = delivered_.data() + static_cast<size_t>(y - rect.top) * stride;
    for (int x = rect.left; x < rect.right; ++x) {
      for (int p = loPlane; p <= hiPlane; ++p) {
        row[(x - rect.left) * planes + (p - loPlane)] = image_.Sample(x, y, p);
      }
    }
  }
  *data = delivered_.data();
  *rowBytes = stride;
  return host::kResultOk;
}

host::Result HostSession::DeliverExport() {
  host::Result result =
      DeliverRows(export_.theRect, export_.loPlane, export_.hiPlane, &export_.data,
                  &export_.rowBytes);
  log_ << "advanceState rect=" << RectText(export_.theRect) << " planes=" << export_.loPlane
       << ".." << export_.hiPlane << " rowBytes=" << export_.rowBytes << " result=" << result
       << std::endl;
  return result;
}

host::Result HostSession::DeliverFilter() {
  host::Result result = DeliverRows(filter_.inRect, filter_.inLoPlane, filter_.inHiPlane,
                                    &filter_.inData, &filter_.inRowBytes);
  log_ << "advanceState inRect=" << RectText(filter_.inRect) << " planes=" << filter_.inLoPlane
       << ".." << filter_.inHiPlane << " inRowBytes=" << filter_.inRowBytes
       << " result=" << result << std::endl;
  if (!Empty(filter_.outRect) || !Empty(filter_.maskRect)) {
    ++documentWrites_;
    log_ << "advanceState outRect=" << RectText(filter_.outRect)
         << " maskRect=" << RectText(filter_.maskRect) << " (the document would change)"
         << std::endl;
  }
  return result;
}

host::Result HostSession::TakeFormat() {
  const host::Rect& rect = format_.theRect;
  host::Result result = host::kResultOk;
  if (Empty(rect) || !format_.data) {
    result = options_.advanceError;
  } else if (rect.top < 0 || rect.left < 0 || rect.bottom > image_.height ||
             rect.right > image_.width || format_.loPlane < 0 ||
             format_.hiPlane < format_.loPlane || format_.hiPlane >= host::kPlaneMapSize) {
    result = kHostBadRequest;
  } else if (options_.advanceError != 0) {
    result = options_.advanceError;
  } else {
    for (int p = format_.loPlane; p <= format_.hiPlane; ++p) {
      if (format_.planeMap[p] < 0 || format_.planeMap[p] >= image_.planes) {
        result = kHostBadRequest;
      }
    }
    auto* base = static_cast<uint8_t*>(format_.data);
    for (int y = rect.top; result == 0 && y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        uint8_t* pixel = base + static_cast<ptrdiff_t>(y - rect.top) * format_.rowBytes +
                         static_cast<ptrdiff_t>(x - rect.left) * format_.colBytes;
        for (int p = format_.loPlane; p <= format_.hiPlane; ++p) {
          pixel[(p - format_.loPlane) * format_.planeBytes] = image_.Sample(x, y, format_.planeMap[p]);
        }
      }
    }
  }
  log_ << "advanceState rect=" << RectText(rect) << " planes=" << format_.loPlane << ".."
       << format_.hiPlane << " rowBytes=" << format_.rowBytes << " colBytes=" << format_.colBytes
       << " planeMap=" << format_.planeMap[0] << ',' << format_.planeMap[1] << ','
       << format_.planeMap[2] << " result=" << result << std::endl;
  return result;
}

host::Result HOST_API HostSession::AdvanceState() {
  HostSession& session = *active_;
  if (session.plugin_.kind == host::kKindFilter) return session.DeliverFilter();
  if (session.plugin_.kind == host::kKindFormat) return session.TakeFormat();
  return session.DeliverExport();
}

// ---------------------------------------------------------------------------
// Progress and display

void HOST_API HostSession::Progress(int done, int total) {
  HostSession& session = *active_;
  ++session.progressCalls_;
  session.lastProgressDone_ = done;
  session.lastProgressTotal_ = total;
}

host::Result HOST_API HostSession::DisplayPixels(const host::PixelMap* source,
                                                 const host::Rect* srcRect, int32_t dstRow,
                                                 int32_t dstCol, void* platformContext) {
  HostSession& session = *active_;
  ++session.displayCalls_;
  const host::Result result = DrawPixelMap(source, srcRect, dstRow, dstCol, platformContext);
  session.log_ << "displayPixels src=" << (srcRect ? RectText(*srcRect) : std::string("null"))
               << " dst=" << dstRow << ',' << dstCol
               << " mode=" << (source ? source->imageMode : -1) << " result=" << result
               << std::endl;
  return result;
}

// ---------------------------------------------------------------------------
// Handles over global memory

host::Handle HostSession::NewHandle(int32_t size) {
  if (size < 0) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
  if (block) liveHandles_.insert(block);
  return block;
}

host::Handle HostSession::NewHandleWith(const void* bytes, size_t size) {
  host::Handle handle = NewHandle(static_cast<int32_t>(size));
  if (handle && size) {
    void* address = GlobalLock(static_cast<HGLOBAL>(handle));
    std::memcpy(address, bytes, size);
    GlobalUnlock(static_cast<HGLOBAL>(handle));
  }
  return handle;
}

void HostSession::DisposeHandle(host::Handle handle) {
  if (!handle) return;
  if (!liveHandles_.erase(handle)) {
    ++badDisposals_;
    log_ << "error: dispose of a handle the host does not know" << std::endl;
    return;
  }
  GlobalFree(static_cast<HGLOBAL>(handle));
}

std::vector<uint8_t> HostSession::HandleBytes(host::Handle handle) const {
  std::vector<uint8_t> bytes;
  if (!handle || !liveHandles_.count(handle)) return bytes;
  SIZE_T size = GlobalSize(static_cast<HGLOBAL>(handle));
  const void* address = GlobalLock(static_cast<HGLOBAL>(handle));
  if (address) {
    bytes.assign(static_cast<const uint8_t*>(address), static_cast<const uint8_t*>(address) + size);
    GlobalUnlock(static_cast<HGLOBAL>(handle));
  }
  return bytes;
}

host::Handle HOST_API HostSession::HandleNew(int32_t size) { return active_->NewHandle(size); }

void HOST_API HostSession::HandleDispose(host::Handle handle) { active_->DisposeHandle(handle); }

int32_t HOST_API HostSession::HandleGetSize(host::Handle handle) {
  if (!handle || !active_->liveHandles_.count(handle)) return 0;
  return static_cast<int32_t>(GlobalSize(static_cast<HGLOBAL>(handle)));
}

host::Result HOST_API HostSession::HandleSetSize(host::Handle handle, int32_t size) {
  if (!handle || size < 0 || !active_->liveHandles_.count(handle)) return kHostBadRequest;
  HGLOBAL resized = GlobalReAlloc(static_cast<HGLOBAL>(handle), static_cast<SIZE_T>(size),
                                  GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!resized) return kHostNoMemory;
  if (resized != handle) {
    // A movable block keeps its handle; anything else would strand the caller.
    active_->liveHandles_.erase(handle);
    active_->liveHandles_.insert(resized);
    active_->log_ << "error: resizing moved the handle" << std::endl;
    return kHostNoMemory;
  }
  return host::kResultOk;
}

void* HOST_API HostSession::HandleLock(host::Handle handle) {
  return handle ? GlobalLock(static_cast<HGLOBAL>(handle)) : nullptr;
}

void HOST_API HostSession::HandleUnlock(host::Handle handle) {
  if (handle) GlobalUnlock(static_cast<HGLOBAL>(handle));
}

// ---------------------------------------------------------------------------
// Properties

host::Result HOST_API HostSession::GetProperty(host::FourCharCode suite, host::FourCharCode key,
                                               int32_t index, intptr_t* simpleValue,
                                               host::Handle* complexValue) {
  HostSession& session = *active_;
  host::Result result = kHostNoProperty;
  if (suite == host::kPropertySuiteHost && key == host::kPropertyTitle && index == 0 &&
      complexValue) {
    std::string title = session.options_.title;
    if (title.empty() && !session.options_.imagePath.empty()) {
      title = FileNamePart(session.options_.imagePath);
    }
    *complexValue = session.NewHandleWith(title.data(), title.size());
    result = *complexValue ? host::kResultOk : kHostNoMemory;
  }
  session.log_ << "getProperty key=" << FourCCText(key) << " index=" << index
               << " result=" << result << std::endl;
  return result;
}

host::Result HOST_API HostSession::SetProperty(host::FourCharCode suite, host::FourCharCode key,
                                               int32_t index, intptr_t simpleValue,
                                               host::Handle complexValue) {
  active_->log_ << "setProperty key=" << FourCCText(key) << " result=" << kHostNoProperty
                << std::endl;
  return kHostNoProperty;
}

// ---------------------------------------------------------------------------
// Descriptors

host::ReadDescriptorToken HOST_API HostSession::OpenRead(host::Handle descriptor,
                                                         const host::FourCharCode* requiredKeys) {
  HostSession& session = *active_;
  if (!descriptor) {
    session.log_ << "openReadDescriptor descriptor=null token=null" << std::endl;
    return nullptr;
  }
  std::vector<uint8_t> bytes = session.HandleBytes(descriptor);
  auto* token = new ReadToken;
  if (!DecodeDescriptor(bytes.data(), bytes.size(), &token->items)) {
    delete token;
    session.log_ << "openReadDescriptor descriptor=unreadable token=null" << std::endl;
    return nullptr;
  }
  session.readTokens_.insert(token);
  session.log_ << "openReadDescriptor keys=" << token->items.size() << std::endl;
  return token;
}

host::Result HOST_API HostSession::CloseRead(host::ReadDescriptorToken token) {
  HostSession& session = *active_;
  auto* read = static_cast<ReadToken*>(token);
  if (!session.readTokens_.erase(read)) return kHostBadRequest;
  session.log_ << "closeReadDescriptor read=" << read->next << " of " << read->items.size()
               << " result=" << session.options_.readCloseResult << std::endl;
  delete read;
  return session.options_.readCloseResult;
}

uint8_t HOST_API HostSession::GetKey(host::ReadDescriptorToken token, host::FourCharCode* key,
                                     host::FourCharCode* type, int32_t* flags) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || read->next >= read->items.size()) return 0;
  read->current = &read->items[read->next++];
  if (key) *key = read->current->key;
  if (type) *type = read->current->type;
  if (flags) *flags = 0;
  return 1;
}

host::Result HOST_API HostSession::GetInteger(host::ReadDescriptorToken token, int32_t* value) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || !read->current || !value ||
      read->current->type != host::kTypeInteger) {
    return kHostWrongType;
  }
  *value = read->current->Integer();
  return host::kResultOk;
}

host::Result HOST_API HostSession::GetBoolean(host::ReadDescriptorToken token, uint8_t* value) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || !read->current || !value ||
      read->current->type != host::kTypeBoolean || read->current->value.empty()) {
    return kHostWrongType;
  }
  *value = read->current->value[0];
  return host::kResultOk;
}

host::Result HOST_API HostSession::GetText(host::ReadDescriptorToken token, host::Handle* text) {
  auto* read = static_cast<ReadToken*>(token);
  if (!active_->readTokens_.count(read) || !read->current || !text ||
      read->current->type != host::kTypeText) {
    return kHostWrongType;
  }
  *text = active_->NewHandleWith(read->current->value.data(), read->current->value.size());
  return *text ? host::kResultOk : kHostNoMemory;
}

host::WriteDescriptorToken HOST_API HostSession::OpenWrite() {
  auto* token = new WriteToken;
  active_->writeTokens_.insert(token);
  active_->log_ << "openWriteDescriptor" << std::endl;
  return token;
}

host::Result HOST_API HostSession::CloseWrite(host::WriteDescriptorToken token,
                                              host::Handle* newDescriptor) {
  HostSession& session = *active_;
  auto* write = static_cast<WriteToken*>(token);
  if (!session.writeTokens_.erase(write)) return kHostBadRequest;
  std::vector<uint8_t> encoded = EncodeDescriptor(write->items);
  host::Handle descriptor = session.NewHandleWith(encoded.data(), encoded.size());
  if (newDescriptor) {
    *newDescriptor = descriptor;
    session.recording_ = descriptor;
  } else {
    session.DisposeHandle(descriptor);
  }
  session.log_ << "closeWriteDescriptor keys=" << write->items.size() << std::endl;
  delete write;
  return descriptor ? host::kResultOk : kHostNoMemory;
}

host::Result HOST_API HostSession::PutInteger(host::WriteDescriptorToken token,
                                              host::FourCharCode key, int32_t value) {
  auto* write = static_cast<WriteToken*>(token);
  if (!active_->writeTokens_.count(write)) return kHostBadRequest;
  write->items.push_back(DescriptorItem::MakeInteger(key, value));
  return host::kResultOk;
}

host::Result HOST_API HostSession::PutBoolean(host::WriteDescriptorToken token,
                                              host::FourCharCode key, uint8_t value) {
  auto* write = static_cast<WriteToken*>(token);
  if (!active_->writeTokens_.count(write)) return kHostBadRequest;
  write->items.push_back(DescriptorItem::MakeBoolean(key, value));
  return host::kResultOk;
}

host::Result HOST_API HostSession::PutText(host::WriteDescriptorToken token,
                                           host::FourCharCode key, host::Handle text) {
  auto* write = static_cast<WriteToken*>(token);
  if (!active_->writeTokens_.count(write) || !text || !active_->liveHandles_.count(text)) {
    return kHostBadRequest;
  }
  write->items.push_back(DescriptorItem::MakeText(key, active_->HandleBytes(text)));
  return host::kResultOk;
}

}  // namespace testhost
