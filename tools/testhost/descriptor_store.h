// The test host's recorded descriptors: a list of (key, type, value) items,
// kept inside host handles in a binary form and saved to or read from a text
// file, one item per line:
//
//   'Lmnc' long 70000
//   'Prgr' bool 0
//   'Texp' TEXT "_thumbnail" size 200
//
// A TEXT value is a quoted string with \\, \", \n and \xHH escapes; "size N"
// pads it with zero bytes to N bytes. Lines starting with # are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/host_api.h"

namespace testhost {

struct DescriptorItem {
  host::FourCharCode key = 0;
  host::FourCharCode type = 0;  // host::kTypeInteger, kTypeBoolean or kTypeText
  std::vector<uint8_t> value;   // 4 bytes little-endian, 1 byte, or the text's bytes

  int32_t Integer() const;
  static DescriptorItem MakeInteger(host::FourCharCode key, int32_t value);
  static DescriptorItem MakeBoolean(host::FourCharCode key, uint8_t value);
  static DescriptorItem MakeText(host::FourCharCode key, std::vector<uint8_t> bytes);
};

typedef std::vector<DescriptorItem> DescriptorItems;

std::vector<uint8_t> EncodeDescriptor(const DescriptorItems& items);
// False when the bytes are not an encoded descriptor.
bool DecodeDescriptor(const uint8_t* data, size_t size, DescriptorItems* items);

std::string DescriptorToText(const DescriptorItems& items);
// False with the line and reason in *error on a malformed file.
bool DescriptorFromText(const std::string& text, DescriptorItems* items, std::string* error);

// 'abcd' as text, quotes included.
std::string FourCCText(host::FourCharCode code);

}  // namespace testhost
