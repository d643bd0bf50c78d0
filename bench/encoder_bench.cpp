// Speed and memory of our encoder against libjpeg-turbo, in one process,
// interleaved, single-threaded. Prints megapixels per second for each side,
// the time ratio ours / libjpeg-turbo (below 1: we are faster) as the median
// of several rounds, and our peak global memory per megapixel. Then, on the
// 12-megapixel image, the thread scaling of baseline, progressive and
// preview writes at 1, 2, 4, 8 and all threads: medians of rounds that
// interleave the counts, speed-up and efficiency (speed-up / threads)
// against one thread, and baseline against libjpeg-turbo on one core.
//
// The baseline and progressive rows construct an encoder per file, as an
// export does; the preview row reuses one, as the dialog does.
//
//   encoder_bench [--rounds N] [--quality Q] [--scaling-only] PHOTO...
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "encode_bytes.h"
#include "ombjplug/ombjplug.h"
#include "peer_codec.h"
#include "photos.h"
#include "platform/platform.h"
#include "platform/thread_pool.h"

namespace {

using omb_bench::Photo;
using omb_bench::Median;
using omb_bench::Seconds;
using omb_bench::Settings;

std::vector<uint8_t> OurEncode(Photo& photo, const TWriteInfo& settings, uint8_t* preview) {
  return omb_bench::EncodeToBytes(photo.bmi(), nullptr, settings, preview);
}

struct Comparison {
  const char* name;
  std::function<void()> ours;
  std::function<void()> peer;
};

void Compare(const Photo& photo, const Comparison& c, int rounds) {
  std::vector<double> ours, peer, ratio;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which side runs first so that neither gets the warmer cache.
    double a, b;
    if (r % 2 == 0) {
      a = Seconds(c.ours);
      b = Seconds(c.peer);
    } else {
      b = Seconds(c.peer);
      a = Seconds(c.ours);
    }
    ours.push_back(a);
    peer.push_back(b);
    ratio.push_back(a / b);
  }
  const double mp = photo.megapixels();
  std::printf("  %-12s ours %7.1f MP/s  libjpeg-turbo %7.1f MP/s  ratio %.3f\n", c.name, mp / Median(ours),
              mp / Median(peer), Median(ratio));
}

void TimeOnly(const Photo& photo, const char* name, const std::function<void()>& f, int rounds) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) t.push_back(Seconds(f));
  std::printf("  %-12s ours %7.1f MP/s (%.1f ms)\n", name, photo.megapixels() / Median(t), 1000 * Median(t));
}

void Bench(Photo& photo, int quality, int rounds, bool withResample) {
  std::printf("%s: %dx%d %s, %.2f MP, quality %d\n", photo.name.c_str(), photo.width, photo.height,
              photo.gray ? "gray" : "colour", photo.megapixels(), quality);
  const TWriteInfo baseline = Settings(quality, false);
  const TWriteInfo progressive = Settings(quality, true);
  const omb_bench::QuantTables tables = omb_bench::ReadQuantTables(OurEncode(photo, baseline, nullptr));
  std::vector<uint8_t> preview(photo.image_size());
  std::vector<uint8_t> decoded(photo.image_size());
  // The dialog keeps one preview encoder over a memory stream and empties
  // the stream before each Write; so does this loop.
  auto* previewStream = new TMemoryStream;
  TNim previewEncoder(photo.bmi(), nullptr, previewStream, preview.data());
  auto previewWrite = [&] {
    TWriteInfo info = baseline;
    previewStream->Flush();
    previewEncoder.Write(info);
  };

  const Comparison comparisons[] = {
      {"baseline", [&] { OurEncode(photo, baseline, nullptr); },
       [&] { omb_bench::PeerCompress(photo.bits(), photo.width, photo.height, photo.stride, photo.gray, tables, false); }},
      {"progressive", [&] { OurEncode(photo, progressive, nullptr); },
       [&] { omb_bench::PeerCompress(photo.bits(), photo.width, photo.height, photo.stride, photo.gray, tables, true); }},
      {"preview", previewWrite,
       [&] {
         auto jpeg = omb_bench::PeerCompress(photo.bits(), photo.width, photo.height, photo.stride, photo.gray, tables, false);
         omb_bench::PeerDecompress(jpeg, decoded.data(), photo.stride, photo.gray);
       }},
  };
  for (const Comparison& c : comparisons) Compare(photo, c, rounds);

  // Peak memory of one encode: global memory blocks (coefficients, stream);
  // the caller's DIB lives in ordinary memory here and is not counted.
  for (const TWriteInfo* settings : {&baseline, &progressive}) {
    plat::testing::ResetPeakBlockBytes();
    const uint64_t before = plat::testing::LiveBlockBytes();
    const size_t jpegBytes = OurEncode(photo, *settings, nullptr).size();
    const double peak = static_cast<double>(plat::testing::PeakBlockBytes() - before);
    std::printf("  memory %-5s peak %.2f MB of blocks = %.2f bytes per pixel (output %.2f MB, image %.2f MB)\n",
                settings->progressive ? "progr" : "basel", peak / 1e6, peak / (photo.megapixels() * 1e6),
                jpegBytes / 1e6, photo.image_size() / 1e6);
  }

  if (withResample) {
    TimeOnly(photo, "resample", [&] { FreeDIB(Resample(photo.header(), 100, 75, false)); }, rounds);
    const int wide = 1024, high = std::max(1, photo.height * 1024 / photo.width);
    TimeOnly(photo, "resample1024", [&] { FreeDIB(Resample(photo.header(), static_cast<unsigned short>(wide), static_cast<unsigned short>(high), false)); }, rounds);
  }
}

void Scaling(Photo& photo, int quality, int rounds) {
  const int processors = plat::ProcessorCount();
  const std::vector<int> counts = omb_bench::ScalingThreadCounts(processors);
  const TWriteInfo baseline = Settings(quality, false);
  const TWriteInfo progressive = Settings(quality, true);
  const omb_bench::QuantTables tables = omb_bench::ReadQuantTables(OurEncode(photo, baseline, nullptr));
  std::vector<uint8_t> preview(photo.image_size());
  auto* previewStream = new TMemoryStream;
  TNim previewEncoder(photo.bmi(), nullptr, previewStream, preview.data());
  const std::vector<std::function<void()>> steps = {
      [&] { OurEncode(photo, baseline, nullptr); },
      [&] { OurEncode(photo, progressive, nullptr); },
      [&] {
        TWriteInfo info = baseline;
        previewStream->Flush();
        previewEncoder.Write(info);
      },
      // libjpeg-turbo on one core, timed among ours so that it sees the same machine load.
      [&] { omb_bench::PeerCompress(photo.bits(), photo.width, photo.height, photo.stride, photo.gray, tables, false); },
  };
  // Each write first as it comes after the others' work on one core, then
  // as the second of two writes in a row, the cores awake.
  for (const int runsPerStep : {1, 2}) {
    const auto medians = omb_bench::ScalingMedians(counts, steps, OmbjSetThreadCount, rounds, runsPerStep);
    const double peer = Median(medians[3]);
    std::printf("thread scaling, %s, %d processors for this process, %d rounds, medians%s:\n", photo.name.c_str(),
                processors, rounds, runsPerStep == 1 ? "" : ", each write the second of two in a row");
    std::printf("  threads   baseline ms  speed-up eff.   progressive ms speed-up eff.   preview ms  speed-up eff."
                "   baseline / libjpeg-turbo 1 core\n");
    for (size_t c = 0; c < counts.size(); ++c) {
      std::printf("  %7d", counts[c]);
      for (int s = 0; s < 3; ++s) {
        const double speedup = medians[s][0] / medians[s][c];
        std::printf("   %9.1f %8.2f %5.2f", 1000 * medians[s][c], speedup, speedup / counts[c]);
      }
      std::printf("   %.3f%s\n", medians[0][c] / peer, counts[c] > processors ? "  (more threads than processors)" : "");
    }
    std::printf("  libjpeg-turbo baseline, one core: %.1f ms\n", 1000 * peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  omb_bench::BenchOptions options;
  if (!omb_bench::ParseBenchOptions(argc, argv, "encoder_bench", &options)) return 2;
  ProgressData.progressCallback = nullptr;
  return omb_bench::RunReportingFailures("encoder_bench", [&] {
    std::vector<Photo> photos;
    for (const std::string& p : options.photos) photos.push_back(omb_bench::LoadPhoto(p));
    // The comparisons with libjpeg-turbo are on one core each.
    OmbjSetThreadCount(1);
    if (!options.scalingOnly)
      for (Photo& photo : photos) Bench(photo, options.quality, options.rounds, false);
    Photo big = omb_bench::TwelveMegapixels(photos);
    if (!options.scalingOnly) Bench(big, options.quality, options.rounds, true);
    Scaling(big, options.quality, options.rounds);
  });
}
