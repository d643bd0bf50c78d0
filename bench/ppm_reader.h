// A binary PPM (P6, maxval 255) read into the layout of a 24-bit DIB:
// bottom-up rows of blue-green-red, each padded to four bytes. For the
// benchmarks that run outside the project's image readers (the 32-bit DLL
// under Wine, the 32-bit libjpeg-turbo peer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace omb_bench {

struct DibPixels {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> rows;
};

// False with a message in *error.
inline bool ReadPpm(const std::string& path, DibPixels* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open";
    return false;
  }
  int w = 0, h = 0, maxval = 0;
  const bool header = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && std::fgetc(f) != EOF;
  if (!header || w < 1 || h < 1 || maxval != 255) {
    std::fclose(f);
    *error = path + ": not a binary PPM with maxval 255";
    return false;
  }
  out->width = w;
  out->height = h;
  out->stride = (3 * w + 3) / 4 * 4;
  out->rows.assign(static_cast<size_t>(out->stride) * h, 0);
  std::vector<uint8_t> rgb(static_cast<size_t>(3) * w);
  for (int y = 0; y < h; ++y) {
    if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
      std::fclose(f);
      *error = path + ": short file";
      return false;
    }
    uint8_t* row = out->rows.data() + static_cast<size_t>(h - 1 - y) * out->stride;
    for (int x = 0; x < w; ++x) {
      row[3 * x] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x];
    }
  }
  std::fclose(f);
  return true;
}

}  // namespace omb_bench
