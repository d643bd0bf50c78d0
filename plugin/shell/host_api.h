// The host plug-in interface as this package declares it: the parameter
// records of the export, filter and format kinds, the callback suites a host
// fills in, the selector numbers, result codes and the four-character codes
// of the plug-in resources. The three modules and the test host are built
// from this one header; field order and sizes are ours (32-bit Windows,
// natural alignment, every callback __cdecl).
//
// Ownership: records, suites and the blocks behind host handles belong to
// the host. A module owns what it allocates through the handle suite and
// the text handles a read descriptor gives it; the host copies what a
// module puts into a write descriptor and owns the descriptor that closing
// it yields.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#  define HOST_API __cdecl
#else
#  define HOST_API
#endif

namespace host {

typedef int16_t Result;        // 16-bit result of a call or callback; 0 is success
typedef uint32_t FourCharCode; // 'abcd' with 'a' in the most significant byte
typedef void* Handle;          // a host block: a movable global-memory handle, so
                               // GlobalLock/GlobalUnlock work on it too

constexpr FourCharCode FourCC(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

struct Rect {
  int32_t top;
  int32_t left;
  int32_t bottom;  // exclusive
  int32_t right;   // exclusive
};

struct ImageSize {
  int32_t height;  // rows
  int32_t width;   // columns
};

// ---------------------------------------------------------------------------
// Selectors

constexpr int16_t kSelectorAbout = 0;  // every kind

constexpr int16_t kExportStart = 1;     // the whole export
constexpr int16_t kExportContinue = 2;  // the module empties theRect to end
constexpr int16_t kExportFinish = 3;
constexpr int16_t kExportPrepare = 4;

constexpr int16_t kFilterParameters = 1;
constexpr int16_t kFilterPrepare = 2;
constexpr int16_t kFilterStart = 3;
constexpr int16_t kFilterContinue = 4;  // the module empties inRect to end
constexpr int16_t kFilterFinish = 5;

// A write-only file format: the host calls the prepare, start, continue and
// finish selectors of the options, estimate and write phases in turn; it
// repeats a continue selector while the record's data is not null.
constexpr int16_t kFormatOptionsPrepare = 5;
constexpr int16_t kFormatOptionsStart = 6;
constexpr int16_t kFormatOptionsContinue = 7;
constexpr int16_t kFormatOptionsFinish = 8;
constexpr int16_t kFormatEstimatePrepare = 9;
constexpr int16_t kFormatEstimateStart = 10;
constexpr int16_t kFormatEstimateContinue = 11;
constexpr int16_t kFormatEstimateFinish = 12;
constexpr int16_t kFormatWritePrepare = 13;
constexpr int16_t kFormatWriteStart = 14;
constexpr int16_t kFormatWriteContinue = 15;
constexpr int16_t kFormatWriteFinish = 16;

// ---------------------------------------------------------------------------
// Result codes

constexpr Result kResultOk = 0;
constexpr Result kResultBadMode = -50;          // image mode the module refuses (indexed colour)
constexpr Result kResultOutOfMemory = -108;     // e.g. the module's globals could not be kept
constexpr Result kResultFilterErrorShown = -128;  // filter: error reported to the user already
constexpr Result kResultUserCancelled = -128;   // the user cancelled; nothing was done
constexpr Result kResultDescriptorIncomplete = -1715;  // read descriptor closed with keys left
                                                       // or required keys missing
constexpr Result kResultBadSelector = -30100;   // filter: selector not handled
constexpr Result kResultErrorShown = 30000;     // export, format: error reported already
constexpr Result kResultUnexpected = -1;        // a failure the module could not classify

// ---------------------------------------------------------------------------
// Image modes (imageMode of every record and of a PixelMap)

constexpr int16_t kModeBitmap = 0;
constexpr int16_t kModeGrayScale = 1;
constexpr int16_t kModeIndexedColor = 2;
constexpr int16_t kModeRGBColor = 3;

// ---------------------------------------------------------------------------
// Callbacks

// Delivers (or, for the format kind, takes) the pixels of the current
// request; non-zero is an error code.
typedef Result(HOST_API* AdvanceStateProc)();

// Progress of a long operation, done out of total.
typedef void(HOST_API* ProgressProc)(int done, int total);

struct PixelMap {
  int32_t version;  // 1
  Rect bounds;      // the whole buffer
  int32_t imageMode;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  void* baseAddr;   // first row, top-down, planes in RGB order
  void* matte;      // null: none
  void* masks;      // null: none
};

// Draws srcRect of the map with its top-left corner at (dstRow, dstCol) of
// the device context platformContext (an HDC).
typedef Result(HOST_API* DisplayPixelsProc)(const PixelMap* source, const Rect* srcRect,
                                            int32_t dstRow, int32_t dstCol,
                                            void* platformContext);

struct PlatformData {
  void* hwnd;  // the host's main window (an HWND)
};

// The handle suite. Sizes are bytes; lock returns the block's address.
typedef Handle(HOST_API* NewHandleProc)(int32_t size);  // zero-filled; null on failure
typedef void(HOST_API* DisposeHandleProc)(Handle handle);
typedef int32_t(HOST_API* GetHandleSizeProc)(Handle handle);
typedef Result(HOST_API* SetHandleSizeProc)(Handle handle, int32_t newSize);  // handle unchanged
typedef void*(HOST_API* LockHandleProc)(Handle handle);
typedef void(HOST_API* UnlockHandleProc)(Handle handle);

constexpr int16_t kHandleProcsVersion = 1;
constexpr int16_t kHandleProcsCount = 6;

struct HandleProcs {
  int16_t version;
  int16_t numProcs;  // how many of the procedures below are filled in
  NewHandleProc newProc;
  DisposeHandleProc disposeProc;
  GetHandleSizeProc getSizeProc;
  SetHandleSizeProc setSizeProc;
  LockHandleProc lockProc;
  UnlockHandleProc unlockProc;
};

// The property suite (filter kind). A text property comes back as a new
// handle that the caller disposes: the characters, no terminating zero.
typedef Result(HOST_API* GetPropertyProc)(FourCharCode suite, FourCharCode key, int32_t index,
                                          intptr_t* simpleValue, Handle* complexValue);
typedef Result(HOST_API* SetPropertyProc)(FourCharCode suite, FourCharCode key, int32_t index,
                                          intptr_t simpleValue, Handle complexValue);

constexpr int16_t kPropertyProcsVersion = 1;
constexpr int16_t kPropertyProcsCount = 2;
constexpr FourCharCode kPropertySuiteHost = FourCC("8BIM");
constexpr FourCharCode kPropertyTitle = FourCC("titl");  // the document title, text

struct PropertyProcs {
  int16_t version;
  int16_t numProcs;
  GetPropertyProc getPropertyProc;
  SetPropertyProc setPropertyProc;
};

// ---------------------------------------------------------------------------
// Scripting descriptors: a recorded list of (key, type, value) items.

typedef void* ReadDescriptorToken;   // null: could not be opened
typedef void* WriteDescriptorToken;  // null: could not be opened

constexpr FourCharCode kTypeInteger = FourCC("long");  // 32-bit signed
constexpr FourCharCode kTypeBoolean = FourCC("bool");  // one byte
constexpr FourCharCode kTypeText = FourCC("TEXT");     // a handle of characters

// requiredKeys: zero-terminated list of keys the reader insists on.
typedef ReadDescriptorToken(HOST_API* OpenReadDescriptorProc)(Handle descriptor,
                                                              const FourCharCode* requiredKeys);
// Non-zero when the descriptor was not read as required (see
// kResultDescriptorIncomplete).
typedef Result(HOST_API* CloseReadDescriptorProc)(ReadDescriptorToken token);
// Advances to the next item; 0 when there is none.
typedef uint8_t(HOST_API* GetKeyProc)(ReadDescriptorToken token, FourCharCode* key,
                                      FourCharCode* type, int32_t* flags);
typedef Result(HOST_API* GetIntegerProc)(ReadDescriptorToken token, int32_t* value);
typedef Result(HOST_API* GetBooleanProc)(ReadDescriptorToken token, uint8_t* value);
// A new handle holding the item's characters (no terminating zero added);
// the caller disposes it.
typedef Result(HOST_API* GetTextProc)(ReadDescriptorToken token, Handle* text);

constexpr int16_t kReadDescriptorProcsVersion = 0;
constexpr int16_t kReadDescriptorProcsCount = 18;

struct ReadDescriptorProcs {
  int16_t version;
  int16_t numProcs;
  OpenReadDescriptorProc openReadDescriptorProc;
  CloseReadDescriptorProc closeReadDescriptorProc;
  GetKeyProc getKeyProc;
  GetIntegerProc getIntegerProc;
  GetBooleanProc getBooleanProc;
  GetTextProc getTextProc;
  void* reserved[12];  // slots of procedures this package does not use
};

typedef WriteDescriptorToken(HOST_API* OpenWriteDescriptorProc)();
// Ends the list and gives the new descriptor, owned by the host.
typedef Result(HOST_API* CloseWriteDescriptorProc)(WriteDescriptorToken token,
                                                   Handle* newDescriptor);
typedef Result(HOST_API* PutIntegerProc)(WriteDescriptorToken token, FourCharCode key,
                                         int32_t value);
typedef Result(HOST_API* PutBooleanProc)(WriteDescriptorToken token, FourCharCode key,
                                         uint8_t value);
// The host copies the handle's bytes; the caller keeps the handle.
typedef Result(HOST_API* PutTextProc)(WriteDescriptorToken token, FourCharCode key,
                                      Handle text);

constexpr int16_t kWriteDescriptorProcsVersion = 0;
constexpr int16_t kWriteDescriptorProcsCount = 16;

struct WriteDescriptorProcs {
  int16_t version;
  int16_t numProcs;
  OpenWriteDescriptorProc openWriteDescriptorProc;
  CloseWriteDescriptorProc closeWriteDescriptorProc;
  PutIntegerProc putIntegerProc;
  PutBooleanProc putBooleanProc;
  PutTextProc putTextProc;
  void* reserved[11];  // slots of procedures this package does not use
};

constexpr int16_t kDescriptorParametersVersion = 0;

constexpr int16_t kPlayWithoutDialog = 0;
constexpr int16_t kPlayShowDialog = 1;
constexpr int16_t kPlaySilent = 2;

struct DescriptorParameters {
  int16_t version;
  int16_t playInfo;    // kPlay...
  int16_t recordInfo;  // the module sets 0 when it records
  Handle descriptor;   // recorded parameters to play, or the new recording; null: none
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
};

// ---------------------------------------------------------------------------
// Parameter records

struct ExportRecord {
  ProgressProc progressProc;
  int16_t imageMode;
  ImageSize imageSize;
  Rect theRect;           // requested area; empty: nothing more
  int16_t loPlane;        // requested planes, inclusive
  int16_t hiPlane;
  void* data;             // delivered pixels: planes interleaved, rows top-down
  int32_t rowBytes;       // distance between delivered rows
  uint8_t filename[256];  // document file name, length-prefixed
  PlatformData* platformData;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;
  AdvanceStateProc advanceState;
  DescriptorParameters* descriptorParameters;
};

struct FilterRecord {
  ProgressProc progressProc;
  ImageSize imageSize;
  Rect inRect;      // requested source area
  Rect outRect;     // requested destination area (the host's pixels would change)
  Rect maskRect;    // requested mask area
  int16_t inLoPlane;
  int16_t inHiPlane;
  void* inData;     // delivered source pixels: planes interleaved, rows top-down
  int32_t inRowBytes;
  int16_t imageMode;
  PlatformData* platformData;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;
  AdvanceStateProc advanceState;
  PropertyProcs* propertyProcs;
  DescriptorParameters* descriptorParameters;
};

// What the format record's fileSpec points to. Modules rely only on the
// path's text starting at offset 11.
struct FileSpec {
  uint8_t header[11];  // host's own use
  char path[261];      // zero-terminated
};
static_assert(sizeof(FileSpec) >= 11 + 253, "the modules copy 252 bytes from offset 11");

constexpr int kPlaneMapSize = 16;

struct FormatRecord {
  ProgressProc progressProc;
  int32_t minDataBytes;  // estimate of the file size
  int32_t maxDataBytes;
  int32_t dataFork;      // the opened file (an HFILE of the old-style file calls)
  FileSpec* fileSpec;
  int16_t imageMode;
  ImageSize imageSize;
  int16_t depth;         // bits per plane sample
  int16_t planes;
  void* data;            // the module's buffer the host fills; null: nothing requested
  Rect theRect;
  int16_t loPlane;
  int16_t hiPlane;
  int16_t colBytes;      // distance between pixels in data
  int32_t rowBytes;      // distance between rows in data
  int32_t planeBytes;    // distance between planes within a pixel
  int16_t planeMap[kPlaneMapSize];  // position i of a pixel receives plane planeMap[i]
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;
  AdvanceStateProc advanceState;
  DescriptorParameters* descriptorParameters;
};

// ---------------------------------------------------------------------------
// The entry point every module exports under this name.

typedef void(HOST_API* EntryPointProc)(int16_t selector, void* record, intptr_t* data,
                                       int16_t* result);

constexpr const char* kEntryPointName = "ENTRYPOINT";

// ---------------------------------------------------------------------------
// Plug-in resources: both have number 16000, language 1033.

constexpr const char* kPropertyListType = "PIPL";
constexpr const char* kTerminologyType = "AETE";
constexpr int kPluginResourceId = 16000;
constexpr int kPluginResourceLanguage = 1033;

constexpr FourCharCode kVendorHost = FourCC("8BIM");
constexpr FourCharCode kPropertyKind = FourCC("kind");
constexpr FourCharCode kPropertyName = FourCC("name");
constexpr FourCharCode kPropertyEntryPoint = FourCC("wx86");

constexpr FourCharCode kKindExport = FourCC("8BEM");
constexpr FourCharCode kKindFilter = FourCC("8BFM");
constexpr FourCharCode kKindFormat = FourCC("8BIF");

}  // namespace host
