// libFuzzer target over ombjpeg's image file readers: every input is a file
// of any format (PPM, PGM, BMP, PNG, TIFF, or none), read with both alpha
// modes, whole and by rows. A reader must refuse what it cannot read with a reason and never
// touch memory it does not own; what it accepts must fill a DIB of the size
// it claims. The readers allocate in proportion to what the file holds, so
// scripts/fuzz.sh runs this target with a cap on single allocations and on
// the process's memory: an input that makes them allocate what a header
// declares rather than what the file holds is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The readers take a path; a memory file gives the input one without disk.
  static const int fd = memfd_create("image-reader-fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (const ombjpeg::AlphaMode alpha : {ombjpeg::AlphaMode::kOverWhite, ombjpeg::AlphaMode::kDrop}) {
    ombjpeg::ReadOptions options;
    options.alpha = alpha;
    ombjpeg::DibBuffer dib;
    ombjpeg::ImageFileKind kind;
    std::string error;
    if (ombjpeg::ReadImageIntoDib(path, options, &dib, &kind, &error)) {
      if (dib.empty() || dib.width() <= 0 || dib.height() <= 0) std::abort();
      // Every pixel byte is readable (ASan would see a short block).
      unsigned sum = 0;
      for (size_t i = 0; i < dib.image_size(); ++i) sum += dib.bits()[i];
      if (sum == 0xFFFFFFFFu) std::abort();
    } else if (error.empty()) {
      std::abort();  // a refusal always says why
    }
    // The same file by rows, as far as its rows can be read.
    ombjpeg::ImageMetadata metadata;
    std::unique_ptr<ombjpeg::ImageRows> rows = ombjpeg::OpenImageRows(path, options, &kind, &metadata, &error);
    if (!rows) continue;
    if (rows->width <= 0 || rows->height <= 0) std::abort();
    std::vector<uint8_t> row(static_cast<size_t>(rows->width) * (rows->gray ? 1 : 3));
    for (int32_t y = 0; y < rows->height && rows->Next(row.data(), &error); ++y) {
    }
  }
  return 0;
}
