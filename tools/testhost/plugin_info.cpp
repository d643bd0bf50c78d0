// Reading a module's plug-in property list, and the selectors' names.
#include "plugin_info.h"

#include <cstring>

namespace testhost {

// Walks the PiPL as a 10-byte header, with the property count at byte 6, followed by properties of
// 16 header bytes plus data padded to 4. Unknown keys are skipped. On false, info may already be
// partly filled.
bool ReadPluginInfo(HMODULE module, PluginInfo* info, std::string* error) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(host::kPluginResourceId),
                              host::kPropertyListType);
  // Resource memory belongs to the loaded module, so nothing is freed here and bytes stays valid
  // only while the module is loaded.
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const uint8_t* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  DWORD size = found ? SizeofResource(module, found) : 0;
  if (!bytes || size < 10) {
    *error = "no PiPL resource";
    return false;
  }
  // Assembles little-endian values byte by byte, because properties start at offset 10 and so are
  // not 4-byte aligned. The cast keeps a top byte of 0x80 or more from being shifted into the sign
  // bit of an int.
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
      // The kind is read as a number with the same byte order as the keys, so it compares directly
      // with the host::kKind constants.
      info->kind = u32(pos + 16);
    } else if (key == host::kPropertyName && length >= 1 && data[0] < length) {
      // The name is a counted string: data[0] holds its length and the characters follow. With
      // length 8, a count of 7 just fits, while a count of 8 would run past the property, so such
      // a name is ignored.
      info->name.assign(reinterpret_cast<const char*>(data + 1), data[0]);
    } else if (key == host::kPropertyEntryPoint) {
      // The entry point's text ends at its first NUL or, without one, at the property's length.
      info->entryPoint.assign(reinterpret_cast<const char*>(data),
                              strnlen(reinterpret_cast<const char*>(data), length));
    }
    // Data is padded to a multiple of 4: a length of 5 advances pos by 16 + 8 = 24.
    pos += 16 + ((length + 3) & ~3u);
  }
  // A missing name is tolerated, but a kind of zero counts as missing.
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
    // Indexed by distance from kFormatOptionsPrepare, so the order must follow the selector
    // values: five past it gives "estimate-start".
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

}  // namespace testhost
