// One session of the test host: a loaded module, the document it works on,
// the parameter records of the three kinds and every callback a module
// uses (advanceState, progress, displayPixels, handles over global memory,
// document properties, descriptors). Its parts are written one behaviour a
// file: host_session.cpp (records, window, document, module, one call),
// host_call_sequence.cpp, host_pixel_exchange.cpp, host_handle_suite.cpp,
// host_property_suite.cpp and host_descriptor_suite.cpp. Each call and callback is written to
// the session's log as one line of "name key=value ...", so that scripts
// and tests can follow a run.
//
// Callbacks carry no context, so one session is active at a time; it is
// the last one constructed and stays active until destroyed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "descriptor_store.h"
#include "host_image.h"
#include "plugin_info.h"
#include "shell/host_api.h"

struct TPluginGlobals;

namespace testhost {

struct HostOptions {
  std::string imagePath;        // empty: a 6 x 5 pattern
  int generatedWidth = 0;       // non-zero: a generated document of this size
  int generatedHeight = 0;      // instead of an image file
  int16_t mode = -1;            // host::kMode...; -1: the image's own
  std::string title;            // property 'titl'; empty: the image's file name
  std::string documentName;     // export record's filename
  bool documentNameGiven = false;  // false: the image's full path
  std::string outputPath;       // format kind: the file the host creates
  int16_t playInfo = host::kPlayShowDialog;
  int16_t recordInfo = 1;
  bool descriptorSuites = true;
  int16_t descriptorVersion = host::kDescriptorParametersVersion;
  int16_t readProcCount = host::kReadDescriptorProcsCount;
  int16_t writeProcCount = host::kWriteDescriptorProcsCount;
  int16_t handleProcCount = host::kHandleProcsCount;  // 0: no handle suite
  bool propertySuite = true;
  int16_t readCloseResult = host::kResultOk;
  int16_t advanceError = host::kResultOk;
  int rowPadding = 3;           // bytes after each delivered row, to catch modules
                                // that assume rows are packed
  int16_t initialResult = 0;    // the result value passed into each call
  bool hostWindow = true;
  bool printGlobals = false;
  // Faults injected into the library the module loaded (-1: none): a full
  // disk after this many bytes of file writes, a failed allocation after
  // this many successful ones.
  int64_t diskFullAfter = -1;
  int failAllocationAfter = -1;
};

class HostSession {
 public:
  HostSession(const HostOptions& options, std::ostream& log);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The document; without it the records describe an empty image.
  bool LoadDocument(std::string* error);
  // Loads the module, reads its PiPL and finds its entry point.
  bool LoadModule(const std::string& path, std::string* error);

  // One ENTRYPOINT call with the record of the module's kind; returns and
  // logs the result.
  int16_t Call(int16_t selector);
  // The selector sequence of the module's kind (for the format kind: save
  // into the output file). Stops at the first non-zero result, which it
  // returns.
  int16_t RunSequence();
  // Plays this descriptor on the next calls (a copy in a new host handle).
  void SetReplay(const DescriptorItems& items);
  // The descriptor in the record now (what the module recorded), decoded.
  bool RecordedItems(DescriptorItems* items) const;
  bool SaveRecording(const std::string& path, std::string* error) const;
  // Prints the end-of-session summary (handles, document changes).
  void PrintSummary();

  const PluginInfo& plugin() const { return plugin_; }
  const HostImage& image() const { return image_; }
  void* RecordOfKind();
  host::ExportRecord& exportRecord() { return export_; }
  host::FilterRecord& filterRecord() { return filter_; }
  host::FormatRecord& formatRecord() { return format_; }
  host::DescriptorParameters& descriptorParameters() { return descriptors_; }
  host::HandleProcs& handleProcs() { return handles_; }
  intptr_t& dataSlot() { return dataSlot_; }
  // The module's globals block kept in the data slot; null before the
  // first call.
  TPluginGlobals* ModuleGlobals() const;
  HWND hostWindow() const { return window_; }
  int liveHandles() const { return static_cast<int>(liveHandles_.size()); }
  int badDisposals() const { return badDisposals_; }
  int progressCalls() const { return progressCalls_; }
  int displayCalls() const { return displayCalls_; }
  int documentWriteRequests() const { return documentWrites_; }

  // The handle suite, also for tests that play the host's part themselves.
  host::Handle NewHandle(int32_t size);
  host::Handle NewHandleWith(const void* bytes, size_t size);
  void DisposeHandle(host::Handle handle);
  std::vector<uint8_t> HandleBytes(host::Handle handle) const;

 private:
  struct ReadToken {
    DescriptorItems items;
    size_t next = 0;
    const DescriptorItem* current = nullptr;
  };
  struct WriteToken {
    DescriptorItems items;
  };

  static bool EmptyRect(const host::Rect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

  void FillRecords();
  void CreateHostWindow();
  void PrintGlobals();
  int16_t RunPhase(int16_t prepare, int16_t start, int16_t next, int16_t finish);
  bool RequestPending();
  void OpenOutputFile();
  void CloseOutputFile();
  void InjectFaults();
  uint64_t DocumentChecksum() const;

  host::Result DeliverExport();
  host::Result DeliverFilter();
  host::Result TakeFormat();
  host::Result DeliverRows(const host::Rect& rect, int16_t loPlane, int16_t hiPlane,
                           void** data, int32_t* rowBytes);

  // The callbacks, routed to the active session.
  static host::Result HOST_API AdvanceState();
  static void HOST_API Progress(int done, int total);
  static host::Result HOST_API DisplayPixels(const host::PixelMap* source,
                                             const host::Rect* srcRect, int32_t dstRow,
                                             int32_t dstCol, void* platformContext);
  static host::Handle HOST_API HandleNew(int32_t size);
  static void HOST_API HandleDispose(host::Handle handle);
  static int32_t HOST_API HandleGetSize(host::Handle handle);
  static host::Result HOST_API HandleSetSize(host::Handle handle, int32_t size);
  static void* HOST_API HandleLock(host::Handle handle);
  static void HOST_API HandleUnlock(host::Handle handle);
  static host::Result HOST_API GetProperty(host::FourCharCode suite, host::FourCharCode key,
                                           int32_t index, intptr_t* simpleValue,
                                           host::Handle* complexValue);
  static host::Result HOST_API SetProperty(host::FourCharCode suite, host::FourCharCode key,
                                           int32_t index, intptr_t simpleValue,
                                           host::Handle complexValue);
  static host::ReadDescriptorToken HOST_API OpenRead(host::Handle descriptor,
                                                     const host::FourCharCode* requiredKeys);
  static host::Result HOST_API CloseRead(host::ReadDescriptorToken token);
  static uint8_t HOST_API GetKey(host::ReadDescriptorToken token, host::FourCharCode* key,
                                 host::FourCharCode* type, int32_t* flags);
  static host::Result HOST_API GetInteger(host::ReadDescriptorToken token, int32_t* value);
  static host::Result HOST_API GetBoolean(host::ReadDescriptorToken token, uint8_t* value);
  static host::Result HOST_API GetText(host::ReadDescriptorToken token, host::Handle* text);
  static host::WriteDescriptorToken HOST_API OpenWrite();
  static host::Result HOST_API CloseWrite(host::WriteDescriptorToken token,
                                          host::Handle* newDescriptor);
  static host::Result HOST_API PutInteger(host::WriteDescriptorToken token,
                                          host::FourCharCode key, int32_t value);
  static host::Result HOST_API PutBoolean(host::WriteDescriptorToken token,
                                          host::FourCharCode key, uint8_t value);
  static host::Result HOST_API PutText(host::WriteDescriptorToken token, host::FourCharCode key,
                                       host::Handle text);

  static HostSession* active_;

  HostOptions options_;
  std::ostream& log_;
  HostImage image_;
  HMODULE module_ = nullptr;
  host::EntryPointProc entry_ = nullptr;
  PluginInfo plugin_;
  intptr_t dataSlot_ = 0;
  HWND window_ = nullptr;

  host::PlatformData platform_{};
  host::HandleProcs handles_{};
  host::PropertyProcs properties_{};
  host::ReadDescriptorProcs readProcs_{};
  host::WriteDescriptorProcs writeProcs_{};
  host::DescriptorParameters descriptors_{};
  host::FileSpec fileSpec_{};
  host::ExportRecord export_{};
  host::FilterRecord filter_{};
  host::FormatRecord format_{};

  host::Handle recording_ = nullptr;  // the descriptor the last closed write descriptor gave
  std::vector<uint8_t> delivered_;  // pixels handed out by advanceState

  // What each selector call cost, for the export measurement: its time, the
  // part of it the host spent delivering rows, and the process's private
  // bytes above their level at the call's start, at their highest where
  // they were sampled (each progress call, after each delivery, the call's
  // end). The host's own delivery buffer is counted apart: it is not the
  // module's memory.
  struct CallCost {
    int16_t selector = 0;
    double seconds = 0, deliverySeconds = 0;
    SIZE_T startPrivate = 0, peakPrivate = 0, deliveryBytes = 0;
  };
  void SamplePrivateBytes();
  std::vector<CallCost> costs_;
  std::set<host::Handle> liveHandles_;
  std::set<ReadToken*> readTokens_;
  std::set<WriteToken*> writeTokens_;
  int badDisposals_ = 0;
  int progressCalls_ = 0;
  int lastProgressDone_ = 0;
  int lastProgressTotal_ = 0;
  int displayCalls_ = 0;
  int documentWrites_ = 0;
  uint64_t documentChecksum_ = 0;  // of the pixels as loaded
};

}  // namespace testhost
