// IdentifyHost: the process's executable, its version information (only the
// first 1024 bytes are looked at), the InternalName under language and code
// page 040904E4, and the table of known hosts.
#include "shell/host_identity.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/host_api.h"

namespace shell {
namespace {

struct KnownHost {
  const char* internalName;
  uint32_t code;
};

// Looked up in this order; the first equal row wins.
constexpr KnownHost kKnownHosts[] = {
    {"Adobe After Effects", host::FourCC("FXTC")},
    {"Adobe Illustrator", host::FourCC("ART5")},
    {"PM5", host::FourCC("ALD5")},
    {"PM6", host::FourCC("ALD6")},
    {"PM65", host::FourCC("AD65")},
    {"PhotoDeluxe", host::FourCC("PHUT")},
    {"Photoshp", host::FourCC("8BIM")},
    {"Adobe Premiere", host::FourCC("PrMr")},
};

// The host groups the modules accept, in the order they are asked for; the
// three page-layout versions form one group.
constexpr uint32_t kAcceptedGroups[][3] = {
    {host::FourCC("FXTC")},
    {host::FourCC("ART5")},
    {host::FourCC("ALD5"), host::FourCC("ALD6"), host::FourCC("AD65")},
    {host::FourCC("PHUT")},
    {host::FourCC("8BIM")},
    {host::FourCC("PrMr")},
};

constexpr size_t kMaxPath = 255;
constexpr DWORD kVersionInfoBytes = 1024;
constexpr size_t kMaxInternalName = 255;

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool EqualIgnoringAsciiCase(const wchar_t* text, size_t length, const char* ascii) {
  if (std::strlen(ascii) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (AsciiLower(text[i]) != AsciiLower(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return true;
}

// The InternalName of the executable, or an empty string.
std::wstring ExecutableInternalName() {
  wchar_t path[kMaxPath + 1];
  DWORD pathLength = GetModuleFileNameW(nullptr, path, kMaxPath + 1);
  // A path that does not fit was cut: it names no file we should read.
  if (pathLength == 0 || pathLength > kMaxPath) return {};

  DWORD ignored = 0;
  DWORD infoSize = GetFileVersionInfoSizeW(path, &ignored);
  if (infoSize == 0) return {};
  // The system copies at most kVersionInfoBytes; the rest of the buffer
  // stays zero, so walking a block cut short stays inside the buffer and
  // finds nothing more.
  std::vector<unsigned char> info(infoSize > kVersionInfoBytes ? infoSize : kVersionInfoBytes, 0);
  if (!GetFileVersionInfoW(path, 0, kVersionInfoBytes, info.data())) return {};

  void* value = nullptr;
  UINT valueLength = 0;
  if (!VerQueryValueW(info.data(), L"\\StringFileInfo\\040904E4\\InternalName", &value,
                      &valueLength) ||
      !value) {
    return {};
  }
  // Only text that lies within the bytes actually read counts.
  auto* first = static_cast<const wchar_t*>(value);
  auto* limit = reinterpret_cast<const wchar_t*>(info.data() + kVersionInfoBytes);
  if (first < reinterpret_cast<const wchar_t*>(info.data()) || first >= limit) return {};
  size_t length = 0;
  while (first + length < limit && first[length] != 0) ++length;
  if (first + length == limit || length > kMaxInternalName) return {};
  return std::wstring(first, length);
}

}  // namespace

uint32_t HostCodeForInternalName(const wchar_t* name, size_t length) {
  for (const KnownHost& known : kKnownHosts) {
    if (EqualIgnoringAsciiCase(name, length, known.internalName)) return known.code;
  }
  return 0;
}

bool IsAcceptedHostCode(uint32_t hostCode) {
  if (hostCode == 0) return false;
  for (const auto& group : kAcceptedGroups) {
    for (uint32_t member : group) {
      if (member == hostCode) return true;
    }
  }
  return false;
}

bool IdentifyHost() {
  std::wstring name = ExecutableInternalName();
  if (name.empty()) return false;
  return IsAcceptedHostCode(HostCodeForInternalName(name.c_str(), name.size()));
}

}  // namespace shell
