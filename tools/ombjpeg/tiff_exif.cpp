// A TIFF's EXIF, for a JPEG's APP1 (both builds): a TIFF structure in the
// input's byte order holding IFD0 with the input's orientation and its
// descriptive tags (description, make, model, software, date, artist,
// copyright) and the input's EXIF directory (tag 34665), every value copied
// as stored. The EXIF directory's pointer to its interoperability directory
// is left out, as are entries of unknown types or whose values lie outside
// the file. A TIFF with neither an EXIF directory nor an orientation other
// than 1 (top left, what most writers put) has nothing worth carrying.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image_readers.h"
#include "tiff_directory.h"

namespace ombjpeg {
namespace detail {
namespace {

constexpr uint16_t kOrientation = 274, kExifDirectory = 34665, kInteroperabilityDirectory = 40965;
constexpr uint16_t kDescriptiveTags[] = {270, 271, 272, kOrientation, 282, 283, 296, 305, 306, 315, 33432};
constexpr uint32_t kMostEntries = 1000;     // no real directory comes near
constexpr uint32_t kMostBytes = 65535 - 8;  // what fits an APP1 segment

// The bytes of one value of a TIFF field type; 0 for types not known here.
uint32_t TypeSize(uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

// One directory entry with its values, in the file's byte order.
struct Field {
  uint16_t tag = 0;
  uint8_t head[8] = {};  // tag, type and count as stored
  std::vector<uint8_t> values;
};

// The entries of the directory at `offset` whose values could be read, and
// the raw pointer of its EXIF entry in *exifAt (0 without one).
std::vector<Field> ReadDirectory(TiffFile& file, uint32_t offset, uint32_t* exifAt) {
  std::vector<Field> fields;
  uint8_t countBytes[2];
  if (!file.Bytes(offset, countBytes, 2)) return fields;
  const uint32_t count = std::min(file.Get(countBytes, 2), kMostEntries);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[12];
    if (!file.Bytes(offset + 2 + 12ull * i, raw, 12)) break;
    Field field;
    field.tag = static_cast<uint16_t>(file.Get(raw, 2));
    const uint64_t bytes = uint64_t{TypeSize(file.Get(raw + 2, 2))} * file.Get(raw + 4, 4);
    if (field.tag == kExifDirectory && exifAt) *exifAt = file.Get(raw + 8, 4);
    if (bytes == 0 || bytes > kMostBytes) continue;
    std::memcpy(field.head, raw, 8);
    field.values.resize(static_cast<size_t>(bytes));
    if (bytes <= 4)
      std::memcpy(field.values.data(), raw + 8, static_cast<size_t>(bytes));
    else if (!file.Bytes(file.Get(raw + 8, 4), field.values.data(), static_cast<size_t>(bytes)))
      continue;
    fields.push_back(std::move(field));
  }
  return fields;
}

// A field's first value read as its type stores it: an orientation is a
// SHORT, but a writer may have put it as a BYTE or a LONG. 1 (the default)
// for any other type.
uint32_t FirstUnsigned(const TiffFile& file, const Field& field) {
  const uint32_t type = file.Get(field.head + 2, 2);
  const bool unsignedInteger = type == 1 || type == 3 || type == 4;  // BYTE, SHORT, LONG
  const uint32_t size = TypeSize(type);
  if (!unsignedInteger || field.values.size() < size) return 1;
  return file.Get(field.values.data(), static_cast<int>(size));
}

// Writes TIFF structures in one byte order.
class TiffWriter {
 public:
  explicit TiffWriter(bool bigEndian) : bigEndian_(bigEndian) {}
  std::vector<uint8_t>& bytes() { return bytes_; }
  void Put(size_t at, uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
      bytes_[at + i] = static_cast<uint8_t>(v >> (8 * (bigEndian_ ? size - 1 - i : i)));
  }
  // A directory of the fields at the end; values over 4 bytes follow it.
  // Returns where the directory starts.
  size_t AppendDirectory(const std::vector<Field>& fields) {
    const size_t start = bytes_.size();
    bytes_.resize(start + 2 + 12 * fields.size() + 4, 0);
    Put(start, static_cast<uint32_t>(fields.size()), 2);
    for (size_t i = 0; i < fields.size(); ++i) {
      const size_t entry = start + 2 + 12 * i;
      std::memcpy(&bytes_[entry], fields[i].head, 8);
      if (fields[i].values.size() <= 4) {
        std::memcpy(&bytes_[entry + 8], fields[i].values.data(), fields[i].values.size());
        continue;
      }
      if (bytes_.size() % 2) bytes_.push_back(0);  // values start on a word boundary
      Put(entry + 8, static_cast<uint32_t>(bytes_.size()), 4);
      bytes_.insert(bytes_.end(), fields[i].values.begin(), fields[i].values.end());
    }
    return start;
  }

 private:
  bool bigEndian_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> ReadTiffExif(std::FILE* f) {
  uint8_t head[8];
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8) return {};
  const bool bigEndian = head[0] == 'M';
  TiffFile file(f, bigEndian);
  if (file.Get(head + 2, 2) != 42) return {};  // BigTIFF carries none here
  uint32_t exifAt = 0;
  std::vector<Field> first;
  for (Field& field : ReadDirectory(file, file.Get(head + 4, 4), &exifAt))
    if (std::count(std::begin(kDescriptiveTags), std::end(kDescriptiveTags), field.tag)) first.push_back(field);
  std::vector<Field> exif;
  if (exifAt != 0)
    for (Field& field : ReadDirectory(file, exifAt, nullptr))
      if (field.tag != kInteroperabilityDirectory && field.tag != kExifDirectory) exif.push_back(field);
  const auto orientation = std::find_if(first.begin(), first.end(), [](const Field& f) { return f.tag == kOrientation; });
  const bool turned = orientation != first.end() && FirstUnsigned(file, *orientation) != 1;
  if (exif.empty() && !turned) return {};

  TiffWriter out(bigEndian);
  out.bytes().assign(head, head + 4);
  out.bytes().resize(8);
  out.Put(4, 8, 4);
  if (!exif.empty()) {
    // The pointer to the EXIF directory, patched once that is placed; the
    // tags stay in ascending order, 34665 after every descriptive one.
    Field pointer;
    pointer.tag = kExifDirectory;
    TiffWriter entry(bigEndian);
    entry.bytes().resize(8);
    entry.Put(0, kExifDirectory, 2);
    entry.Put(2, 4, 2);  // LONG
    entry.Put(4, 1, 4);
    std::memcpy(pointer.head, entry.bytes().data(), 8);
    pointer.values.assign(4, 0);
    first.push_back(pointer);
  }
  const size_t firstAt = out.AppendDirectory(first);
  if (!exif.empty()) {
    if (out.bytes().size() % 2) out.bytes().push_back(0);
    const size_t exifStart = out.AppendDirectory(exif);
    out.Put(firstAt + 2 + 12 * (first.size() - 1) + 8, static_cast<uint32_t>(exifStart), 4);
  }
  return out.bytes();
}

}  // namespace detail
}  // namespace ombjpeg
