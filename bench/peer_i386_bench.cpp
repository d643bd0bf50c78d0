// The 32-bit libjpeg-turbo side of the DLL comparison (scripts/bench-dll.sh):
// an i386 Linux program over Debian's 32-bit libjpeg-turbo, unpacked from
// its packages, through its public API. The same photograph and the
// quantization tables of the DLL's baseline output; baseline and
// progressive compression, and compression + decompression for the
// preview, each the median of the rounds, in milliseconds, on one core.
//
//   peer_i386_bench [--rounds N] --tables OURS.jpg PHOTO.ppm
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "peer_codec.h"
#include "ppm_reader.h"

using omb_bench::Median;

int main(int argc, char** argv) {
  int rounds = 5;
  std::string tables, photo;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--tables") && i + 1 < argc) tables = argv[++i];
    else photo = argv[i];
  }
  if (photo.empty() || tables.empty()) {
    std::fprintf(stderr, "usage: peer_i386_bench [--rounds N] --tables OURS.jpg PHOTO.ppm\n");
    return 2;
  }
  // Not linked with the encoder library: only the peer's own failures.
  try {
    omb_bench::DibPixels image;
    std::string error;
    if (!omb_bench::ReadPpm(photo, &image, &error)) throw std::runtime_error(error);
    FILE* f = std::fopen(tables.c_str(), "rb");
    if (!f) throw std::runtime_error(tables + ": cannot open");
    std::vector<uint8_t> ours;
    for (int c; (c = std::fgetc(f)) != EOF;) ours.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    const omb_bench::QuantTables q = omb_bench::ReadQuantTables(ours);
    std::vector<uint8_t> decoded(image.rows.size());
    std::vector<double> b, p, v;
    const uint8_t* rows = image.rows.data();
    for (int r = 0; r < rounds; ++r) {
      b.push_back(omb_bench::Seconds(
          [&] { omb_bench::PeerCompress(rows, image.width, image.height, image.stride, false, q, false); }));
      p.push_back(omb_bench::Seconds(
          [&] { omb_bench::PeerCompress(rows, image.width, image.height, image.stride, false, q, true); }));
      v.push_back(omb_bench::Seconds([&] {
        auto jpeg = omb_bench::PeerCompress(rows, image.width, image.height, image.stride, false, q, false);
        omb_bench::PeerDecompress(jpeg, decoded.data(), image.stride, false);
      }));
    }
    std::printf("peer-bench baseline-ms %.2f progressive-ms %.2f preview-ms %.2f\n", 1000 * Median(b),
                1000 * Median(p), 1000 * Median(v));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_i386_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
