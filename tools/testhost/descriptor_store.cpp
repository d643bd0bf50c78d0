// Binary and text forms of the test host's descriptors.
#include "descriptor_store.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testhost {
namespace {

// Converts a list of descriptor items to and from two forms, a little-endian binary block and a
// line-based text. PutU32 and GetU32 carry all the numbers of the binary form, and the integer
// values inside items use the same layout. For text, DescriptorToText writes what
// DescriptorFromText reads back through a LineParser per line, so EscapeText and
// LineParser::Quoted have to change together. Both readers clear the list first and add items as
// they go, so after a failure it may hold the items read before it.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* data) {
  // Lowest byte first: 70 11 01 00 in hex gives 0x00011170, which is 70000. The top byte is
  // widened to unsigned before the shift so that it cannot run into the sign bit of an int.
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// Opens every encoded block; DecodeDescriptor refuses data that does not start with it.
constexpr uint32_t kEncodingTag = host::FourCC("OmbD");

// Writes only the first length bytes, which lets the caller leave out trailing zeros.
std::string EscapeText(const std::vector<uint8_t>& bytes, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = bytes[i];
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      // Exactly two digits, as Quoted expects: a tab becomes \x09, and a digit following it in the
      // text is not taken as part of the escape.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one line from left to right. Most readers skip leading blanks and then move pos_ behind
// what they took, so the order of calls is the grammar of the line.
class LineParser {
 public:
  explicit LineParser(const std::string& line) : line_(line) {}

  void SkipSpace() {
    // Carriage returns count as blanks, so lines ending in \r\n parse like those ending in \n.
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t' || line_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool AtEnd() {
    SkipSpace();
    return pos_ >= line_.size();
  }
  bool FourCC(host::FourCharCode* code) {
    SkipSpace();
    // A key takes exactly six characters, quotes included. The length is checked first, so the
    // fixed offsets stay inside the line, and the four characters may themselves be blanks or
    // quotes.
    if (pos_ + 6 > line_.size() || line_[pos_] != '\'' || line_[pos_ + 5] != '\'') return false;
    *code = 0;
    // The first character ends up in the highest byte: 'Lmnc' becomes 0x4C6D6E63. FourCCText
    // writes the bytes in the same order.
    for (int i = 1; i <= 4; ++i) *code = (*code << 8) | static_cast<uint8_t>(line_[pos_ + i]);
    pos_ += 6;
    return true;
  }
  std::string Word() {
    SkipSpace();
    size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t' && line_[pos_] != '\r') {
      ++pos_;
    }
    return line_.substr(start, pos_ - start);
  }
  bool Number(long long* value) {
    std::string word = Word();
    if (word.empty()) return false;
    char* end = nullptr;
    *value = std::strtoll(word.c_str(), &end, 0);
    // The whole word has to be used up, so "12x" fails. Base 0 also accepts 0x10 as 16 and 010 as
    // 8.
    return *end == 0;
  }
  bool Quoted(std::vector<uint8_t>* bytes) {
    SkipSpace();
    if (pos_ >= line_.size() || line_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < line_.size() && line_[pos_] != '"') {
      char c = line_[pos_++];
      if (c != '\\') {
        bytes->push_back(static_cast<uint8_t>(c));
        continue;
      }
      if (pos_ >= line_.size()) return false;
      char escaped = line_[pos_++];
      if (escaped == 'n') {
        bytes->push_back('\n');
      } else if (escaped == 'x') {
        if (pos_ + 2 > line_.size()) return false;
        int high = HexDigit(line_[pos_]), low = HexDigit(line_[pos_ + 1]);
        if (high < 0 || low < 0) return false;
        // The digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
        pos_ += 2;
      } else {
        // Any other escaped character stands for itself, which covers the backslash and the quote.
        bytes->push_back(static_cast<uint8_t>(escaped));
      }
    }
    // The line ended before the closing quote.
    if (pos_ >= line_.size()) return false;
    ++pos_;
    return true;
  }

 private:
  // A reference, so the line must outlive the parser and stay unchanged while it is read.
  const std::string& line_;
  size_t pos_ = 0;
};

}  // namespace

int32_t DescriptorItem::Integer() const {
  // A value too short for four bytes reads as 0 instead of running past its end.
  if (value.size() < 4) return 0;
  return static_cast<int32_t>(GetU32(value.data()));
}

DescriptorItem DescriptorItem::MakeInteger(host::FourCharCode key, int32_t value) {
  DescriptorItem item;
  item.key = key;
  item.type = host::kTypeInteger;
  PutU32(item.value, static_cast<uint32_t>(value));
  return item;
}

DescriptorItem DescriptorItem::MakeBoolean(host::FourCharCode key, uint8_t value) {
  DescriptorItem item;
  item.key = key;
  item.type = host::kTypeBoolean;
  item.value.push_back(value);
  return item;
}

DescriptorItem DescriptorItem::MakeText(host::FourCharCode key, std::vector<uint8_t> bytes) {
  DescriptorItem item;
  item.key = key;
  item.type = host::kTypeText;
  item.value = std::move(bytes);
  return item;
}

// Writes the tag and the item count, then for each item its key, type, length and bytes. A list
// with one boolean takes 8 + 12 + 1 = 21 bytes.
std::vector<uint8_t> EncodeDescriptor(const DescriptorItems& items) {
  std::vector<uint8_t> out;
  PutU32(out, kEncodingTag);
  PutU32(out, static_cast<uint32_t>(items.size()));
  for (const DescriptorItem& item : items) {
    PutU32(out, item.key);
    PutU32(out, item.type);
    PutU32(out, static_cast<uint32_t>(item.value.size()));
    out.insert(out.end(), item.value.begin(), item.value.end());
  }
  return out;
}

bool DecodeDescriptor(const uint8_t* data, size_t size, DescriptorItems* items) {
  items->clear();
  if (size < 8 || GetU32(data) != kEncodingTag) return false;
  uint32_t count = GetU32(data + 4);
  size_t pos = 8;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never exceeds size, so this subtraction cannot wrap; comparing what is left also avoids
    // an overflow that adding length to pos could cause.
    if (size - pos < 12) return false;
    DescriptorItem item;
    item.key = GetU32(data + pos);
    item.type = GetU32(data + pos + 4);
    uint32_t length = GetU32(data + pos + 8);
    pos += 12;
    if (size - pos < length) return false;
    item.value.assign(data + pos, data + pos + length);
    pos += length;
    items->push_back(std::move(item));
  }
  return true;
}

std::string FourCCText(host::FourCharCode code) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return text + "'";
}

std::string DescriptorToText(const DescriptorItems& items) {
  std::ostringstream out;
  out << "# Ombrel test host descriptor: key type value\n";
  for (const DescriptorItem& item : items) {
    out << FourCCText(item.key) << ' ';
    if (item.type == host::kTypeInteger) {
      out << "long " << item.Integer();
    } else if (item.type == host::kTypeBoolean) {
      out << "bool " << (item.value.empty() ? 0 : static_cast<int>(item.value[0]));
    } else {
      size_t length = item.value.size();
      while (length > 0 && item.value[length - 1] == 0) --length;
      // Trailing zeros are left out and the full size is noted instead: "_thumbnail" in a 200-byte
      // value is written as 10 characters and size 200, and reading pads it again.
      out << "TEXT " << EscapeText(item.value, length);
      if (length < item.value.size()) out << " size " << item.value.size();
    }
    out << '\n';
  }
  return out.str();
}

bool DescriptorFromText(const std::string& text, DescriptorItems* items, std::string* error) {
  items->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const char* reason) {
    *error = "line " + std::to_string(number) + ": " + reason;
    return false;
  };
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    ++number;
    LineParser parser(line);
    if (parser.AtEnd()) continue;
    if (line.find_first_not_of(" \t") != std::string::npos &&
        line[line.find_first_not_of(" \t")] == '#') {
      continue;
    }
    host::FourCharCode key = 0;
    if (!parser.FourCC(&key)) return fail("expected a key such as 'Lmnc'");
    std::string type = parser.Word();
    long long value = 0;
    if (type == "long") {
      if (!parser.Number(&value)) return fail("expected an integer");
      items->push_back(DescriptorItem::MakeInteger(key, static_cast<int32_t>(value)));
    } else if (type == "bool") {
      if (!parser.Number(&value) || value < 0 || value > 255) return fail("expected 0 or 1");
      items->push_back(DescriptorItem::MakeBoolean(key, static_cast<uint8_t>(value)));
    } else if (type == "TEXT") {
      std::vector<uint8_t> bytes;
      if (!parser.Quoted(&bytes)) return fail("expected a quoted text");
      if (!parser.AtEnd()) {
        long long size = 0;
        // The size may not cut the text short, and the upper limit of 1048576 keeps a mistyped
        // number from allocating a huge buffer.
        if (parser.Word() != "size" || !parser.Number(&size) ||
            size < static_cast<long long>(bytes.size()) || size > (1 << 20)) {
          return fail("expected size N, at least the text's length");
        }
        bytes.resize(static_cast<size_t>(size), 0);
      }
      items->push_back(DescriptorItem::MakeText(key, std::move(bytes)));
    } else {
      return fail("type must be long, bool or TEXT");
    }
    // Catches leftovers after any of the three types, such as a second number behind a long.
    if (!parser.AtEnd()) return fail("unexpected text after the value");
  }
  return true;
}

}  // namespace testhost
