// The shipped 32-bit DLL's side of the comparison with 32-bit
// libjpeg-turbo (scripts/bench-dll.sh, under Wine): baseline, progressive
// and preview writes of one photograph through the DLL's exported classes,
// each the median of the rounds, in milliseconds. A baseline and a
// progressive write construct an encoder each, as an export does; the
// preview writes reuse one, as the dialog does.
//
//   dll_bench [--rounds N] [--quality Q] [--threads T] [--tables OUT.jpg] PHOTO.ppm
// --threads 0 (the default) uses every processor; --tables writes the
// baseline JPEG, whose quantization tables the peer then uses.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "encode_bytes.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thread_count.h"
#include "ppm_reader.h"

namespace {

using omb_bench::Median;
using omb_bench::Seconds;

struct Image {
  omb_bench::DibPixels pixels;
  std::vector<uint8_t> header;  // BITMAPINFO of a 24-bit DIB

  BITMAPINFO* bmi() { return reinterpret_cast<BITMAPINFO*>(header.data()); }
};

Image MakeImage(const std::string& path) {
  Image image;
  std::string error;
  if (!omb_bench::ReadPpm(path, &image.pixels, &error)) throw std::runtime_error(error);
  image.header.assign(sizeof(BITMAPINFO), 0);
  BITMAPINFOHEADER& h = image.bmi()->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = image.pixels.width;
  h.biHeight = image.pixels.height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = static_cast<uint32_t>(image.pixels.rows.size());
  return image;
}

std::vector<uint8_t> Encode(Image& image, const TWriteInfo& settings) {
  return omb_bench::EncodeToBytes(image.bmi(), image.pixels.rows.data(), settings, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, quality = 40, threads = 0;
  std::string tables, photo;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc) quality = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tables") && i + 1 < argc) tables = argv[++i];
    else photo = argv[i];
  }
  if (photo.empty()) {
    std::fprintf(stderr, "usage: dll_bench [--rounds N] [--quality Q] [--threads T] [--tables OUT.jpg] PHOTO.ppm\n");
    return 2;
  }
  ProgressData.progressCallback = nullptr;
  return omb_bench::RunReportingFailures("dll_bench", [&] {
    Image image = MakeImage(photo);
    OmbjSetThreadCount(threads);
    const TWriteInfo baseline = omb_bench::Settings(quality, false);
    const TWriteInfo progressive = omb_bench::Settings(quality, true);
    if (!tables.empty()) {
      const std::vector<uint8_t> jpeg = Encode(image, baseline);
      FILE* f = std::fopen(tables.c_str(), "wb");
      if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose(f) != 0)
        throw std::runtime_error(tables + ": cannot write");
    }
    std::vector<uint8_t> preview(image.pixels.rows.size());
    auto* previewStream = new TMemoryStream;
    TNim previewEncoder(image.bmi(), image.pixels.rows.data(), previewStream, preview.data());
    std::vector<double> b, p, v;
    for (int r = 0; r < rounds; ++r) {
      b.push_back(Seconds([&] { Encode(image, baseline); }));
      p.push_back(Seconds([&] { Encode(image, progressive); }));
      v.push_back(Seconds([&] {
        TWriteInfo info = baseline;
        previewStream->Flush();
        previewEncoder.Write(info);
      }));
    }
    std::printf("dll-bench threads %d baseline-ms %.2f progressive-ms %.2f preview-ms %.2f\n", OmbjThreadCount(),
                1000 * Median(b), 1000 * Median(p), 1000 * Median(v));
  });
}
