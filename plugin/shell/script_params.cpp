// Reading and recording the script keys: one table, in recording order,
// gives every key with the kind of its value and the setting it carries,
// and drives both directions.
#include "shell/script_params.h"

#include <algorithm>
#include <cstring>

#include "shell/globals.h"
#include "shell/host_handles.h"
#include "shell/host_record.h"

namespace shell {
namespace {

using host::FourCC;

constexpr int kMaxSuffixLength = kThumbnailSuffixSize - 1;

int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// What a key's value is and how it meets its setting. Integers travel as
// 32 bits; booleans are read as 1 or 0 and recorded as the stored byte.
enum class Field {
  kPath,        // text: the host's handle becomes pathHandle
  kSigned16,    // integer into an int16_t: the low 16 bits; recorded sign-extended
  kUnsigned16,  // integer into a uint16_t: the low 16 bits; recorded zero-extended
  kWhole32,     // integer into an int32_t, whole
  kFlag,        // boolean into a byte
  kSuffix,      // text into the 200-byte name expansion, at most 199 characters
};

struct ScriptKey {
  host::FourCharCode key;
  Field field;
  // Where the setting lives in this run.
  void* (*setting)(const ScriptConfigFields& config);
  // A boolean's further effect when it is read; null: none.
  void (*afterRead)(uint8_t value) = nullptr;
};

TWriteInfo& Image() { return globals->imageSettings; }
TWriteInfo& Thumb() { return globals->thumbSettings; }

// Reading a progressive false marks the record as set by a script.
void MarkImageScripted(uint8_t value) {
  if (!value) Image().scriptedFlag = 1;
}
void MarkThumbScripted(uint8_t value) {
  if (!value) Thumb().scriptedFlag = 1;
}
// A thumbnail asked for by a script is asked for by both records.
void CopyThumbnailFlag(uint8_t) { Image().createThumbnail = Thumb().createThumbnail; }

const ScriptKey kScriptKeys[] = {
    {FourCC("Fpin"), Field::kPath, [](const ScriptConfigFields&) -> void* { return &globals->pathHandle; }},
    {FourCC("Lmnc"), Field::kSigned16, [](const ScriptConfigFields&) -> void* { return &Image().lumQuality; }},
    {FourCC("Chrm"), Field::kSigned16, [](const ScriptConfigFields&) -> void* { return &Image().chromQuality; }},
    {FourCC("Prgr"), Field::kFlag, [](const ScriptConfigFields&) -> void* { return &Image().progressive; },
     MarkImageScripted},
    {FourCC("Shrp"), Field::kSigned16, [](const ScriptConfigFields&) -> void* { return &Image().sharpen; }},
    {FourCC("Tmb "), Field::kFlag, [](const ScriptConfigFields&) -> void* { return &Thumb().createThumbnail; },
     CopyThumbnailFlag},
    {FourCC("Tlum"), Field::kSigned16, [](const ScriptConfigFields&) -> void* { return &Thumb().lumQuality; }},
    {FourCC("Tchr"), Field::kSigned16, [](const ScriptConfigFields&) -> void* { return &Thumb().chromQuality; }},
    {FourCC("Tprg"), Field::kFlag, [](const ScriptConfigFields&) -> void* { return &Thumb().progressive; },
     MarkThumbScripted},
    {FourCC("Tmbw"), Field::kUnsigned16, [](const ScriptConfigFields&) -> void* { return &Thumb().thumbWidth; }},
    {FourCC("Tmbh"), Field::kUnsigned16, [](const ScriptConfigFields&) -> void* { return &Thumb().thumbHeight; }},
    {FourCC("Tshr"), Field::kSigned16, [](const ScriptConfigFields&) -> void* { return &Thumb().sharpen; }},
    {FourCC("Tfit"), Field::kFlag, [](const ScriptConfigFields& c) -> void* { return c.fitThumbnail; }},
    {FourCC("Tcut"), Field::kFlag, [](const ScriptConfigFields& c) -> void* { return c.smartCut; }},
    {FourCC("Tscv"), Field::kWhole32, [](const ScriptConfigFields& c) -> void* { return c.smartCutPosition; }},
    {FourCC("Texp"), Field::kSuffix, [](const ScriptConfigFields& c) -> void* { return c.thumbnailSuffix; }},
};

const ScriptKey* FindScriptKey(host::FourCharCode key) {
  for (const ScriptKey& entry : kScriptKeys)
    if (entry.key == key) return &entry;
  return nullptr;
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

void ReadKey(DescriptorReader& reader, const ScriptKey& entry, const ScriptConfigFields& config) {
  void* setting = entry.setting(config);
  int32_t integer = 0;
  uint8_t flag = 0;
  switch (entry.field) {
    case Field::kPath:
      if (host::Handle text = reader.Text()) {
        auto* path = static_cast<host::Handle*>(setting);
        CurrentHostHandles().Dispose(*path);
        *path = text;
      }
      break;
    case Field::kSigned16:
      if (reader.Integer(&integer)) *static_cast<int16_t*>(setting) = Low16(integer);
      break;
    case Field::kUnsigned16:
      if (reader.Integer(&integer)) *static_cast<uint16_t*>(setting) = static_cast<uint16_t>(integer);
      break;
    case Field::kWhole32:
      if (reader.Integer(&integer)) *static_cast<int32_t*>(setting) = integer;
      break;
    case Field::kFlag:
      if (reader.Boolean(&flag)) {
        *static_cast<uint8_t*>(setting) = flag ? 1 : 0;
        if (entry.afterRead) entry.afterRead(flag);
      }
      break;
    case Field::kSuffix:
      ReadSuffix(reader.Text(), static_cast<char*>(setting));
      break;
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
      if (const ScriptKey* entry = FindScriptKey(key)) ReadKey(reader, *entry, config);  // others: skipped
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

  HostHandles handles = CurrentHostHandles();
  for (const ScriptKey& entry : kScriptKeys) {
    const void* setting = entry.setting(config);
    switch (entry.field) {
      case Field::kPath:
        // Without a path (the save dialog was cancelled) the recording has
        // no 'Fpin', so playing it back asks for the file again.
        if (host::Handle path = *static_cast<const host::Handle*>(setting))
          procs.putTextProc(token, entry.key, path);
        break;
      case Field::kSigned16:
        procs.putIntegerProc(token, entry.key, *static_cast<const int16_t*>(setting));
        break;
      case Field::kUnsigned16:
        procs.putIntegerProc(token, entry.key, *static_cast<const uint16_t*>(setting));
        break;
      case Field::kWhole32:
        procs.putIntegerProc(token, entry.key, *static_cast<const int32_t*>(setting));
        break;
      case Field::kFlag:
        procs.putBooleanProc(token, entry.key, *static_cast<const uint8_t*>(setting));
        break;
      case Field::kSuffix:
        if (host::Handle suffix = SuffixHandle(handles, static_cast<const char*>(setting))) {
          procs.putTextProc(token, entry.key, suffix);
          handles.Dispose(suffix);  // the host keeps a copy
        }
        break;
    }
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
