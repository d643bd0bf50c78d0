// The row readers of PPM, PGM and BMP files: the header checked as the whole
// readers check it, then one file row per row asked for. A bottom-up BMP
// keeps its top row last, so its rows are read from the end of the file
// towards its start, a block of them at a time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_readers.h"

namespace ombjpeg {
namespace detail {
namespace {

// The stream buffer of a row reader: a few rows of a wide image per read.
constexpr size_t kReadBufferBytes = size_t{1} << 16;

class FileRows : public ImageRows {
 public:
  explicit FileRows(std::FILE* f) : file_(f) {}
  ~FileRows() override { std::fclose(file_); }
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

 protected:
  std::FILE* file_;
};

class PnmRows final : public FileRows {
 public:
  PnmRows(std::FILE* f, const PnmLayout& layout) : FileRows(f), layout_(layout), row_(layout.rowBytes) {
    width = layout.width;
    height = layout.height;
    gray = layout.gray;
    // A new buffer may drop what the old one read ahead: the position is
    // set again after it.
    const long pixelsAt = std::ftell(file_);
    std::setvbuf(file_, nullptr, _IOFBF, kReadBufferBytes);
    std::fseek(file_, pixelsAt, SEEK_SET);
  }
  bool Next(uint8_t* pixels, std::string* error) override {
    if (std::fread(row_.data(), 1, row_.size(), file_) != row_.size()) {
      *error = "read error";
      return false;
    }
    ConvertPnmRow(layout_, row_.data(), pixels);
    return true;
  }

 private:
  PnmLayout layout_;
  std::vector<uint8_t> row_;
};

class BmpRows final : public FileRows {
 public:
  BmpRows(std::FILE* f, const BmpLayout& layout)
      : FileRows(f),
        layout_(layout),
        blockRows_(static_cast<int32_t>(std::max<size_t>(1, kReadBufferBytes / static_cast<size_t>(layout.stride)))),
        block_(static_cast<size_t>(blockRows_) * layout.stride) {
    width = layout.width;
    height = layout.height;
    gray = layout.bitCount == 8;
    std::setvbuf(file_, nullptr, _IONBF, 0);  // the block is the buffer
  }
  bool Next(uint8_t* pixels, std::string* error) override {
    if (next_ == blockEnd_ && !ReadBlock(error)) return false;
    // The block holds file rows blockFirst_ and up, in file order.
    const int32_t fileRow = layout_.topDown ? next_ : height - 1 - next_;
    const uint8_t* row = block_.data() + static_cast<size_t>(fileRow - blockFirst_) * layout_.stride;
    if (!gray) {
      std::memcpy(pixels, row, static_cast<size_t>(width) * 3);
    } else if (layout_.identity) {
      std::memcpy(pixels, row, static_cast<size_t>(width));
    } else {
      for (int32_t x = 0; x < width; ++x) pixels[x] = layout_.grayOf[row[x]];
    }
    ++next_;
    return true;
  }

 private:
  // The file rows of image rows next_ .. blockEnd_ - 1.
  bool ReadBlock(std::string* error) {
    const int32_t rows = std::min(blockRows_, height - next_);
    blockFirst_ = layout_.topDown ? next_ : height - next_ - rows;
    blockEnd_ = next_ + rows;
    const size_t bytes = static_cast<size_t>(rows) * layout_.stride;
    const int64_t at = layout_.dataOffset + static_cast<int64_t>(blockFirst_) * layout_.stride;
    if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0 || std::fread(block_.data(), 1, bytes, file_) != bytes) {
      *error = "read error";
      return false;
    }
    return true;
  }

  BmpLayout layout_;
  int32_t blockRows_;
  std::vector<uint8_t> block_;
  int32_t next_ = 0;        // the image row Next gives, from the top
  int32_t blockEnd_ = 0;    // the first image row the block does not hold
  int32_t blockFirst_ = 0;  // the file row at the block's start
};

}  // namespace

std::unique_ptr<ImageRows> OpenPnmRows(std::FILE* f, bool gray, std::string* error) {
  PnmLayout layout;
  if (!ReadPnmHeader(f, gray, &layout, error)) {
    std::fclose(f);
    return nullptr;
  }
  return std::unique_ptr<ImageRows>(new PnmRows(f, layout));
}

std::unique_ptr<ImageRows> OpenBmpRows(std::FILE* f, std::string* error) {
  BmpLayout layout;
  if (!ReadBmpHeader(f, &layout, error)) {
    std::fclose(f);
    return nullptr;
  }
  return std::unique_ptr<ImageRows>(new BmpRows(f, layout));
}

}  // namespace detail
}  // namespace ombjpeg
