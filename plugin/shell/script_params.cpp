// Reading and recording the script keys. Every key is a four-character
// code; the table below (in recording order) gives its type and setting:
//
//   'Fpin' text     pathHandle
//   'Lmnc' integer  imageSettings.lumQuality        16 bits, sign-extended
//   'Chrm' integer  imageSettings.chromQuality      16 bits, sign-extended
//   'Prgr' boolean  imageSettings.progressive       false also sets the scripted byte
//   'Shrp' integer  imageSettings.sharpen           16 bits, sign-extended
//   'Tmb ' boolean  thumbSettings.createThumbnail   read: copied to imageSettings too
//   'Tlum' integer  thumbSettings.lumQuality        16 bits, sign-extended
//   'Tchr' integer  thumbSettings.chromQuality      16 bits, sign-extended
//   'Tprg' boolean  thumbSettings.progressive       as 'Prgr'
//   'Tmbw' integer  thumbSettings.thumbWidth        16 bits, zero-extended
//   'Tmbh' integer  thumbSettings.thumbHeight       16 bits, zero-extended
//   'Tshr' integer  thumbSettings.sharpen           16 bits, sign-extended
//   'Tfit' boolean  config fitThumbnail
//   'Tcut' boolean  config smartCut
//   'Tscv' integer  config smartCutPosition         32 bits
//   'Texp' text     config thumbnailSuffix          at most 199 characters
//
// Integers travel as 32 bits; reading keeps the low 16 bits of the 16-bit
// settings. Booleans read as 1 or 0 and are recorded as the stored byte.
#include "shell/script_params.h"

#include <algorithm>
#include <cstring>

#include "shell/globals.h"
#include "shell/host_handles.h"
#include "shell/host_record.h"

namespace shell {
namespace {

using host::FourCC;

constexpr host::FourCharCode kKeyPath = FourCC("Fpin");
constexpr host::FourCharCode kKeyLuminance = FourCC("Lmnc");
constexpr host::FourCharCode kKeyChrominance = FourCC("Chrm");
constexpr host::FourCharCode kKeyProgressive = FourCC("Prgr");
constexpr host::FourCharCode kKeySharpen = FourCC("Shrp");
constexpr host::FourCharCode kKeyThumbnail = FourCC("Tmb ");
constexpr host::FourCharCode kKeyThumbLuminance = FourCC("Tlum");
constexpr host::FourCharCode kKeyThumbChrominance = FourCC("Tchr");
constexpr host::FourCharCode kKeyThumbProgressive = FourCC("Tprg");
constexpr host::FourCharCode kKeyThumbWidth = FourCC("Tmbw");
constexpr host::FourCharCode kKeyThumbHeight = FourCC("Tmbh");
constexpr host::FourCharCode kKeyThumbSharpen = FourCC("Tshr");
constexpr host::FourCharCode kKeyFit = FourCC("Tfit");
constexpr host::FourCharCode kKeySmartCut = FourCC("Tcut");
constexpr host::FourCharCode kKeySmartCutPosition = FourCC("Tscv");
constexpr host::FourCharCode kKeySuffix = FourCC("Texp");

constexpr int kMaxSuffixLength = kThumbnailSuffixSize - 1;

int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// Reading a boolean false marks the settings record as set by a script.
void StoreProgressive(TWriteInfo& settings, uint8_t value) {
  settings.progressive = value ? 1 : 0;
  if (!value) settings.scriptedFlag = 1;
}

class DescriptorReader {
 public:
  DescriptorReader(const host::ReadDescriptorProcs& procs, host::ReadDescriptorToken token)
      : procs_(procs), token_(token) {}

  bool NextKey(host::FourCharCode* key) {
    host::FourCharCode type = 0;
    int32_t flags = 0;
    return procs_.getKeyProc(token_, key, &type, &flags) != 0;
  }
  bool Integer(int32_t* value) {
    return procs_.getIntegerProc(token_, value) == host::kResultOk;
  }
  bool Boolean(uint8_t* value) {
    return procs_.getBooleanProc(token_, value) == host::kResultOk;
  }
  host::Handle Text() {
    host::Handle text = nullptr;
    if (procs_.getTextProc(token_, &text) != host::kResultOk) return nullptr;
    return text;
  }

 private:
  const host::ReadDescriptorProcs& procs_;
  host::ReadDescriptorToken token_;
};

// Copies the text of a handle the host gave us into the suffix field and
// disposes the handle. Without a usable handle suite nothing is copied.
void ReadSuffix(host::Handle text, char* suffix) {
  HostHandles handles = CurrentHostHandles();
  if (!text || !handles.Usable()) return;
  size_t limit = static_cast<size_t>(std::clamp<int32_t>(handles.Size(text), 0, kMaxSuffixLength));
  if (limit == 0) {
    // An empty text: there is nothing to lock.
    suffix[0] = 0;
  } else {
    HostHandleLock lock(handles, text);
    if (lock.address()) {
      const char* chars = static_cast<const char*>(lock.address());
      size_t length = 0;
      while (length < limit && chars[length] != 0) ++length;
      std::memcpy(suffix, chars, length);
      suffix[length] = 0;
    }
  }
  handles.Dispose(text);
}

void ReadKey(DescriptorReader& reader, host::FourCharCode key, const ScriptConfigFields& config) {
  TWriteInfo& image = globals->imageSettings;
  TWriteInfo& thumb = globals->thumbSettings;
  int32_t integer = 0;
  uint8_t flag = 0;
  switch (key) {
    case kKeyPath: {
      host::Handle text = reader.Text();
      if (text) {
        CurrentHostHandles().Dispose(globals->pathHandle);
        globals->pathHandle = text;
      }
      break;
    }
    case kKeyLuminance:
      if (reader.Integer(&integer)) image.lumQuality = Low16(integer);
      break;
    case kKeyChrominance:
      if (reader.Integer(&integer)) image.chromQuality = Low16(integer);
      break;
    case kKeyProgressive:
      if (reader.Boolean(&flag)) StoreProgressive(image, flag);
      break;
    case kKeySharpen:
      if (reader.Integer(&integer)) image.sharpen = Low16(integer);
      break;
    case kKeyThumbnail:
      if (reader.Boolean(&flag)) {
        thumb.createThumbnail = flag ? 1 : 0;
        image.createThumbnail = thumb.createThumbnail;
      }
      break;
    case kKeyThumbLuminance:
      if (reader.Integer(&integer)) thumb.lumQuality = Low16(integer);
      break;
    case kKeyThumbChrominance:
      if (reader.Integer(&integer)) thumb.chromQuality = Low16(integer);
      break;
    case kKeyThumbProgressive:
      if (reader.Boolean(&flag)) StoreProgressive(thumb, flag);
      break;
    case kKeyThumbWidth:
      if (reader.Integer(&integer)) thumb.thumbWidth = static_cast<uint16_t>(integer);
      break;
    case kKeyThumbHeight:
      if (reader.Integer(&integer)) thumb.thumbHeight = static_cast<uint16_t>(integer);
      break;
    case kKeyThumbSharpen:
      if (reader.Integer(&integer)) thumb.sharpen = Low16(integer);
      break;
    case kKeyFit:
      if (reader.Boolean(&flag)) *config.fitThumbnail = flag ? 1 : 0;
      break;
    case kKeySmartCut:
      if (reader.Boolean(&flag)) *config.smartCut = flag ? 1 : 0;
      break;
    case kKeySmartCutPosition:
      if (reader.Integer(&integer)) *config.smartCutPosition = integer;
      break;
    case kKeySuffix:
      ReadSuffix(reader.Text(), config.thumbnailSuffix);
      break;
    default:
      break;  // not ours: skipped
  }
}

// A new handle holding the suffix text followed by zeros up to the field's
// size; null without a usable handle suite.
host::Handle SuffixHandle(const HostHandles& handles, const char* suffix) {
  host::Handle text = handles.New(kThumbnailSuffixSize);
  if (!text) return nullptr;
  HostHandleLock lock(handles, text);
  if (!lock.address()) {
    handles.Dispose(text);
    return nullptr;
  }
  size_t length = strnlen(suffix, kThumbnailSuffixSize);
  char* chars = static_cast<char*>(lock.address());
  std::memset(chars, 0, kThumbnailSuffixSize);
  std::memcpy(chars, suffix, length);
  return text;
}

}  // namespace

bool DescriptorsAvailable() {
  const host::DescriptorParameters* parameters = CurrentDescriptorParameters();
  if (!parameters || parameters->version != host::kDescriptorParametersVersion) return false;
  const host::ReadDescriptorProcs* read = parameters->readDescriptorProcs;
  const host::WriteDescriptorProcs* write = parameters->writeDescriptorProcs;
  if (!read || !write) return false;
  if (read->version < 0 || read->numProcs < host::kReadDescriptorProcsCount) return false;
  if (write->version < 0 || write->numProcs < host::kWriteDescriptorProcsCount) return false;
  // The procedures called below must be there, whatever the count says.
  return read->openReadDescriptorProc && read->closeReadDescriptorProc && read->getKeyProc &&
         read->getIntegerProc && read->getBooleanProc && read->getTextProc &&
         write->openWriteDescriptorProc && write->closeWriteDescriptorProc &&
         write->putIntegerProc && write->putBooleanProc && write->putTextProc;
}

bool ReadScriptParameters(const ScriptConfigFields& config) {
  globals->pathHandle = nullptr;
  if (!DescriptorsAvailable()) return true;

  host::DescriptorParameters& parameters = *CurrentDescriptorParameters();
  const host::ReadDescriptorProcs& procs = *parameters.readDescriptorProcs;
  static const host::FourCharCode kNoRequiredKeys[] = {0};
  host::ReadDescriptorToken token =
      procs.openReadDescriptorProc(parameters.descriptor, kNoRequiredKeys);
  if (token) {
    DescriptorReader reader(procs, token);
    host::FourCharCode key = 0;
    // A descriptor holds each key once: a key seen again, or more keys than
    // the table of seen keys holds, means the host would hand out keys
    // forever, and the read ends there.
    host::FourCharCode seen[kMaxScriptKeys];
    int seenCount = 0;
    while (reader.NextKey(&key)) {
      if (std::find(seen, seen + seenCount, key) != seen + seenCount || seenCount == kMaxScriptKeys)
        break;
      seen[seenCount++] = key;
      ReadKey(reader, key, config);
    }

    host::Result closed = procs.closeReadDescriptorProc(token);
    CurrentHostHandles().Dispose(parameters.descriptor);
    parameters.descriptor = nullptr;
    if (closed != host::kResultOk && closed != host::kResultDescriptorIncomplete) {
      globals->result = closed;
    }
  }
  return parameters.playInfo == host::kPlayShowDialog;
}

void WriteScriptParameters(const ScriptConfigFields& config) {
  if (!DescriptorsAvailable()) return;
  host::DescriptorParameters& parameters = *CurrentDescriptorParameters();
  const host::WriteDescriptorProcs& procs = *parameters.writeDescriptorProcs;
  host::WriteDescriptorToken token = procs.openWriteDescriptorProc();
  if (!token) return;

  const TWriteInfo& image = globals->imageSettings;
  const TWriteInfo& thumb = globals->thumbSettings;
  auto putInteger = [&](host::FourCharCode key, int32_t value) {
    procs.putIntegerProc(token, key, value);
  };
  auto putBoolean = [&](host::FourCharCode key, uint8_t value) {
    procs.putBooleanProc(token, key, value);
  };

  // Without a path (the save dialog was cancelled) the recording has no
  // 'Fpin', so playing it back asks for the file again.
  if (globals->pathHandle) procs.putTextProc(token, kKeyPath, globals->pathHandle);
  putInteger(kKeyLuminance, image.lumQuality);
  putInteger(kKeyChrominance, image.chromQuality);
  putBoolean(kKeyProgressive, image.progressive);
  putInteger(kKeySharpen, image.sharpen);
  putBoolean(kKeyThumbnail, thumb.createThumbnail);
  putInteger(kKeyThumbLuminance, thumb.lumQuality);
  putInteger(kKeyThumbChrominance, thumb.chromQuality);
  putBoolean(kKeyThumbProgressive, thumb.progressive);
  putInteger(kKeyThumbWidth, static_cast<uint16_t>(thumb.thumbWidth));
  putInteger(kKeyThumbHeight, static_cast<uint16_t>(thumb.thumbHeight));
  putInteger(kKeyThumbSharpen, thumb.sharpen);
  putBoolean(kKeyFit, *config.fitThumbnail);
  putBoolean(kKeySmartCut, *config.smartCut);
  putInteger(kKeySmartCutPosition, *config.smartCutPosition);

  HostHandles handles = CurrentHostHandles();
  if (host::Handle suffix = SuffixHandle(handles, config.thumbnailSuffix)) {
    procs.putTextProc(token, kKeySuffix, suffix);
    handles.Dispose(suffix);  // the host keeps a copy
  }

  if (parameters.descriptor) {
    handles.Dispose(parameters.descriptor);
    parameters.descriptor = nullptr;
  }
  host::Handle recorded = nullptr;
  procs.closeWriteDescriptorProc(token, &recorded);
  parameters.recordInfo = 0;
  parameters.descriptor = recorded;
}

}  // namespace shell
