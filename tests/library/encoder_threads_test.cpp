// The encoder on the worker pool: every thread count writes the bytes and
// the preview of one thread, reports the same progress from the calling
// thread only, stops on cancel, and fails with the one-thread path's error
// codes without leaking a block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "encoder/huffman_progressive.h"
#include "ombjplug/ombjplug.h"
#include "platform/platform.h"
#include "platform/thread_pool.h"
#include "support/coefficient_writes.h"
#include "support/encode_helpers.h"
#include "support/test_images.h"

namespace {

using omb_test::Encode;
using omb_test::Encoded;
using omb_test::PackedDib;
using omb_test::Settings;

const int kThreadCounts[] = {2, 3, 8};
// The band coder writes every progressive image of more than one band,
// also on one thread.
const int kProgressiveThreadCounts[] = {1, 2, 3, 8};

// Pins the thread count for a scope.
struct Threads {
  explicit Threads(int n) { OmbjSetThreadCount(n); }
  ~Threads() { OmbjSetThreadCount(0); }
};

// The reference of the band coder's bytes: one thread, and the serial
// progressive coder, which shares no band logic with it.
struct Reference {
  Threads one{1};
  Reference() { ombj::testing::UseSerialProgressiveCoder(true); }
  ~Reference() { ombj::testing::UseSerialProgressiveCoder(false); }
};

template <size_t N>
std::vector<int> Counts(const int (&counts)[N]) {
  return std::vector<int>(counts, counts + N);
}

// A binary PPM or PGM with maxval 255, as a DIB.
PackedDib ReadPhoto(const std::string& name) {
  std::ifstream in(std::string(OMB_TESTDATA_DIR) + "/photos/" + name, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * channels);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  EXPECT_TRUE(in && maxval == 255) << name;
  if (channels == 1)
    return PackedDib::Gray(width, height, [&](int x, int y) { return data[static_cast<size_t>(y) * width + x]; });
  return PackedDib::Color(width, height, [&](int x, int y) {
    const uint8_t* p = &data[3 * (static_cast<size_t>(y) * width + x)];
    return omb_test::Rgb{p[0], p[1], p[2]};
  });
}

// A write without a preview keeps no coefficients (a baseline one codes
// from the symbols it kept): its bytes are those of the write with one,
// on every thread count, one thread included.
void ExpectSameForEveryThreadCount(PackedDib& dib, const std::string& name, int lum = 30, int chrom = 50) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(name + (progressive ? " progressive" : " baseline"));
    const TWriteInfo info = Settings(lum, chrom, 20, progressive);
    Encoded one;
    {
      Reference reference;
      one = Encode(dib, info, true);
      EXPECT_TRUE(Encode(dib, info, false).jpeg == one.jpeg) << "1 thread without a preview";
    }
    for (const int threads : progressive ? Counts(kProgressiveThreadCounts) : Counts(kThreadCounts)) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      Threads pinned(threads);
      const Encoded many = Encode(dib, info, true);
      EXPECT_TRUE(many.jpeg == one.jpeg);
      EXPECT_TRUE(many.preview == one.preview);
      EXPECT_TRUE(Encode(dib, info, false).jpeg == one.jpeg) << "without a preview";
    }
  }
}

TEST(EncoderThreads, PhotographsGiveTheOneThreadBytes) {
  for (const char* name : {"nuthatch-2000x1125.ppm", "sunset-1800x1200.ppm", "dogs-1000x1502.ppm",
                           "pier-gray-1600x1000.pgm"}) {
    PackedDib dib = ReadPhoto(name);
    ExpectSameForEveryThreadCount(dib, name);
  }
}

// Bands are four MCU rows: 64 pixel rows in colour, 32 in gray.
TEST(EncoderThreads, OddSizesGiveTheOneThreadBytes) {
  const struct {
    int width, height;
    bool gray;
  } sizes[] = {
      {1, 1, false},   {17, 9, false},  {1, 4097, false}, {4097, 1, false}, {65, 65, false},
      {300, 129, false}, {33, 193, false}, {1, 1, true},   {17, 9, true},    {1, 4097, true},
      {9, 33, true},   {301, 97, true},
      // Large enough for single-row bands at the end of the write without a preview.
      {1030, 1544, false}, {1100, 1930, true},
  };
  for (const auto& size : sizes) {
    PackedDib dib = size.gray ? omb_test::GrayPattern(size.width, size.height)
                              : omb_test::ColorPattern(size.width, size.height);
    ExpectSameForEveryThreadCount(dib, std::to_string(size.width) + "x" + std::to_string(size.height) +
                                           (size.gray ? " gray" : " colour"));
  }
}

// The progressive coder cuts each scan into the bands and joins the runs
// of end-of-band blocks that cross them. These images make the runs cross
// many bands (flat colour: every AC coefficient zero, runs past 32,767
// blocks), end in every block (noise), or both by turns, under each scan
// script (fine, medium, coarse).
TEST(EncoderThreads, ProgressiveBandJoinsGiveTheOneThreadBytes) {
  auto noise = [](int x, int y) { return static_cast<uint8_t>((static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u) >> 24); };
  // Noise in every third band of colour MCU rows and in squares across the
  // band edges, flat elsewhere.
  auto mixed = [&](int x, int y) { return (y / 64) % 3 == 1 || ((x + 20) / 40 + (y + 20) / 40) % 7 == 0; };
  struct Case {
    std::string name;
    PackedDib dib;
  };
  std::vector<Case> cases;
  cases.push_back({"flat colour", PackedDib::Color(2048, 1100, [](int, int) { return omb_test::Rgb{90, 140, 200}; })});
  cases.push_back({"flat gray", PackedDib::Gray(1600, 1400, [](int, int) { return uint8_t{77}; })});
  cases.push_back({"noise colour", PackedDib::Color(600, 500, [&](int x, int y) {
                     return omb_test::Rgb{noise(x, y), noise(y, x), noise(x + 3, y + 5)};
                   })});
  cases.push_back({"mixed colour", PackedDib::Color(1001, 701, [&](int x, int y) {
                     return mixed(x, y) ? omb_test::Rgb{noise(x, y), noise(y, x), noise(x + 1, y)} : omb_test::Rgb{200, 30, 60};
                   })});
  cases.push_back({"mixed gray", PackedDib::Gray(999, 451, [&](int x, int y) {
                     return mixed(x, 2 * y) ? noise(x, y) : uint8_t{128};
                   })});
  // Noise in the top blocks of the first MCU of each band, flat after them:
  // within a band the luminance scans' run after them passes 32,767 blocks.
  cases.push_back({"a run past 32,767 blocks within a band", PackedDib::Color(33000, 66, [&](int x, int y) {
                     return x < 16 && y % 64 < 8 ? omb_test::Rgb{noise(x, y), noise(y, x), noise(x + 1, y)}
                                                  : omb_test::Rgb{40, 160, 90};
                   })});
  for (Case& c : cases)
    for (const int quality : {30, 60, 90}) {
      SCOPED_TRACE(c.name + ", quality " + std::to_string(quality));
      const TWriteInfo info = Settings(quality, quality, 0, true);
      std::vector<uint8_t> one;
      {
        Reference reference;
        one = Encode(c.dib, info).jpeg;
      }
      for (const int threads : kProgressiveThreadCounts) {
        Threads pinned(threads);
        EXPECT_TRUE(Encode(c.dib, info).jpeg == one) << threads << " threads";
      }
    }
}

// Coefficients set block by block (gray, so a band is 4 block rows): runs
// of end-of-band blocks longer than 32,767 across all bands; refinement
// blocks that only add correction bits, so the buffer of 937 bits forces
// runs out within bands that end no run at all; and stretches of each kind
// of block, of random lengths, against the band edges.
TEST(EncoderThreads, ProgressiveRunLimitsAcrossBandsGiveTheOneThreadBytes) {
  using Fill = std::function<void(int, int16_t*)>;
  auto correctionOnly = [](int b, int16_t* block) {
    for (int k = 1; k < 64; ++k) block[k] = static_cast<int16_t>(((k + b) % 3 == 0 ? -1 : 1) * (8 + 2 * ((k * b) % 3)));
  };
  // Kinds of block by stretch: none, correction bits only, a few newly
  // significant coefficients, dense.
  std::vector<int> kinds;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  while (kinds.size() < 40 * 50) kinds.insert(kinds.end(), 1 + next() % 300, static_cast<int>(next() % 4));
  const struct {
    const char* name;
    int wide, high;
    Fill fill;
  } cases[] = {
      {"no AC", 182, 181, [](int b, int16_t* block) { block[0] = static_cast<int16_t>(b % 7 - 3); }},
      {"correction bits, rarely a new coefficient", 24, 60,
       [&](int b, int16_t* block) {
         block[0] = static_cast<int16_t>(b * 3 % 50);
         correctionOnly(b, block);
         if (b % 151 == 100) block[17] = 2;
         if (b % 263 == 7) block[63] = -3;
       }},
      {"stretches", 40, 50,
       [&](int b, int16_t* block) {
         block[0] = static_cast<int16_t>(b % 11);
         const int kind = kinds[static_cast<size_t>(b)];
         if (kind == 1) correctionOnly(b, block);
         if (kind == 2) block[1 + b % 63] = static_cast<int16_t>(b % 2 ? 1 : -2);
         if (kind == 3)
           for (int k = 1; k < 64; ++k) block[k] = static_cast<int16_t>(static_cast<int>((b * 64 + k) * 2654435761u >> 28) % 9 - 4);
       }},
  };
  for (const auto& c : cases)
    for (const int quality : {10, 60, 90}) {
      SCOPED_TRACE(std::string(c.name) + ", script of quality " + std::to_string(quality));
      std::vector<uint8_t> one;
      {
        Reference reference;
        one = omb_test::EncodeCoefficients(c.wide, c.high, true, quality, c.fill);
      }
      for (const int threads : kProgressiveThreadCounts) {
        Threads pinned(threads);
        EXPECT_TRUE(omb_test::EncodeCoefficients(c.wide, c.high, true, quality, c.fill) == one) << threads << " threads";
      }
    }
}

// Noise at the finest quantizer codes to the most bytes a band can have,
// with a stuffed byte after every 255th or so: the bands' buffers at their
// fullest, and the writer's wide path next to their ends.
TEST(EncoderThreads, NoiseAtTheFinestQuantizerGivesTheOneThreadBytes) {
  std::mt19937 rng(3);
  PackedDib color = PackedDib::Color(161, 130, [&](int, int) {
    const uint32_t r = rng();
    return omb_test::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16)};
  });
  ExpectSameForEveryThreadCount(color, "colour noise", 1, 1);
  PackedDib gray = PackedDib::Gray(97, 70, [&](int, int) { return static_cast<uint8_t>(rng()); });
  ExpectSameForEveryThreadCount(gray, "gray noise", 1, 1);
  // Wide enough that a band's kept symbols, nearly all of them with more
  // than 8 additional bits, fill several blocks of the band's store.
  PackedDib wide = PackedDib::Color(1030, 40, [&](int, int) {
    const uint32_t r = rng();
    return omb_test::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16)};
  });
  ExpectSameForEveryThreadCount(wide, "wide colour noise", 1, 1);
  // Two progressive bands whose luminance scans each keep several times
  // what the largest chunk of a band's store holds.
  PackedDib twoWideBands = PackedDib::Color(4096, 128, [&](int, int) {
    const uint32_t r = rng();
    return omb_test::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16)};
  });
  ExpectSameForEveryThreadCount(twoWideBands, "two wide bands of colour noise", 1, 1);
  // More bands than the coded bands' buffers, flat above and noise below:
  // each buffer is used by several bands, and grows when a band needs more.
  PackedDib flatThenNoise = PackedDib::Color(40, 64 * 40, [&](int, int y) {
    const uint32_t r = y < 64 * 25 ? 0x806040u : rng();
    return omb_test::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16)};
  });
  ExpectSameForEveryThreadCount(flatThenNoise, "colour noise below a flat area", 1, 1);
}

// A banded baseline write holds its coded bands in a few buffers until
// they go out, in order; one thread codes straight into the output. What
// many threads hold beyond one thread barely grows when the image grows
// four times as tall, while its coded bytes do (noise at the finest
// quantizer: the largest bands). Without a preview, so that the two paths
// hold the same symbols.
TEST(EncoderThreads, TheCodedBandsHeldDoNotGrowWithTheImage) {
  std::mt19937 rng(5);
  auto noise = [&](int high) {
    return PackedDib::Color(320, high, [&](int, int) {
      const uint32_t r = rng();
      return omb_test::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16)};
    });
  };
  const TWriteInfo info = Settings(1, 1, 0, false);
  size_t jpegBytes = 0;
  auto extra = [&](PackedDib& dib) {
    double peak[2];
    for (const int threads : {1, 8}) {
      Threads pinned(threads);
      const uint64_t before = plat::testing::LiveBlockBytes();
      plat::testing::ResetPeakBlockBytes();
      jpegBytes = Encode(dib, info, false).jpeg.size();
      peak[threads == 8] = static_cast<double>(plat::testing::PeakBlockBytes() - before);
    }
    return peak[1] - peak[0];
  };
  PackedDib low = noise(64 * 20), tall = noise(64 * 80);
  const double lowExtra = extra(low);
  const size_t lowJpeg = jpegBytes;
  const double tallExtra = extra(tall);
  const double jpegGrowth = static_cast<double>(jpegBytes - lowJpeg);
  EXPECT_GT(lowExtra, 0);
  EXPECT_LT(tallExtra - lowExtra, jpegGrowth / 4)
      << "held beyond one thread: " << lowExtra << " bytes, four times as tall " << tallExtra << "; the JPEG grew by "
      << jpegGrowth;
}

struct Report {
  int percent;
  bool onCallingThread;
};
std::vector<Report> g_reports;
std::thread::id g_caller;
int g_cancelAt = -1;

void OMBJ_CDECL Record(int done, int) {
  g_reports.push_back({done, std::this_thread::get_id() == g_caller});
  if (g_cancelAt >= 0 && done >= g_cancelAt) ProgressData.cancel = 1;
}

// The reports of one write, percent starting at 0.
std::vector<Report> Reports(PackedDib& dib, const TWriteInfo& given, bool withPreview) {
  std::vector<uint8_t> preview(dib.image_size());
  TNim nim(dib.bmi(), nullptr, new TMemoryStream(), withPreview ? preview.data() : nullptr);
  g_reports.clear();
  g_caller = std::this_thread::get_id();
  ProgressData.progressCallback = Record;
  ProgressData.percent = 0;
  TWriteInfo info = given;
  nim.Write(info);
  ProgressData.progressCallback = nullptr;
  return g_reports;
}

TEST(EncoderThreads, ProgressComesFromTheCallingThreadInTheOneThreadSequence) {
  PackedDib dib = omb_test::ColorPattern(640, 960);
  for (const bool progressive : {false, true})
    for (const bool withPreview : {false, true}) {
      SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + (withPreview ? " with preview" : ""));
      std::vector<int> one;
      {
        Reference reference;
        for (const Report& r : Reports(dib, Settings(40, 40, 0, progressive), withPreview)) one.push_back(r.percent);
      }
      ASSERT_GT(one.size(), 10u);
      Threads pinned(8);
      const std::vector<Report> many = Reports(dib, Settings(40, 40, 0, progressive), withPreview);
      std::vector<int> percents;
      for (const Report& r : many) {
        percents.push_back(r.percent);
        EXPECT_TRUE(r.onCallingThread);
      }
      EXPECT_EQ(percents, one);
    }
}

// A cancel set by the callback stops the write at the next step with 1032,
// every thread count at the same step; the object writes normally again.
TEST(EncoderThreads, CancelStopsAtTheSameStep) {
  PackedDib dib = omb_test::ColorPattern(640, 960);
  for (const bool progressive : {false, true})
    for (const int cancelAt : {10, 40, 60, 80}) {
      SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + " cancel at " + std::to_string(cancelAt));
      const TWriteInfo info = Settings(40, 40, 0, progressive);
      std::vector<uint8_t> reference;
      {
        Threads pinned(1);
        reference = Encode(dib, info, true).jpeg;
      }
      std::vector<int> stoppedAt, codes;
      for (const int threads : {1, 8}) {
        Threads pinned(threads);
        std::vector<uint8_t> preview(dib.image_size());
        auto* stream = new TMemoryStream();
        TNim nim(dib.bmi(), nullptr, stream, preview.data());
        g_caller = std::this_thread::get_id();
        ProgressData.progressCallback = Record;
        ProgressData.percent = 0;
        ProgressData.cancel = 0;
        g_cancelAt = cancelAt;
        TWriteInfo write = info;
        int code = 0;
        try {
          nim.Write(write);
        } catch (const TOBError& e) {
          code = e.code;
        }
        g_cancelAt = -1;
        ProgressData.cancel = 0;
        ProgressData.progressCallback = nullptr;
        // Set during the reconstruction's last step, the cancel finds no
        // further step.
        if (cancelAt < 70) {
          EXPECT_EQ(code, 1032) << threads << " threads";
        }
        codes.push_back(code);
        stoppedAt.push_back(ProgressData.percent);
        stream->Flush();
        nim.Write(write);
        EXPECT_TRUE(omb_test::StreamBytes(*stream) == reference) << threads << " threads";
      }
      EXPECT_EQ(codes[0], codes[1]);
      EXPECT_EQ(stoppedAt[0], stoppedAt[1]);
    }
}

// Every allocation of a write failing in turn, until the write gets
// through: each failure is 1005, and once the object is gone every block
// it took is back. The symbol stores and strip buffers (of the baseline
// write without a preview, of every progressive band write) are among the
// allocations, on one thread and on eight.
TEST(EncoderThreads, AllocationFailuresThrow1005AndLeakNothing) {
  PackedDib dib = omb_test::ColorPattern(320, 500);
  for (const auto& [progressive, withPreview, threads] :
       {std::tuple{false, true, 8}, std::tuple{true, true, 8}, std::tuple{false, false, 8},
        std::tuple{false, false, 1}, std::tuple{true, false, 1}, std::tuple{true, false, 8}}) {
    SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + (withPreview ? "" : " without a preview") +
                 ", " + std::to_string(threads) + " threads");
    const TWriteInfo info = Settings(20, 30, 0, progressive);
    Threads pinned(threads);
    const std::vector<uint8_t> reference = Encode(dib, info, true).jpeg;
    int failures = 0;
    bool through = false;
    for (int after = 0; after < 1000 && !through; ++after) {
      const uint64_t before = plat::testing::LiveBlockBytes();
      bool written = false;
      {
        std::vector<uint8_t> preview(dib.image_size());
        auto* stream = new TMemoryStream();
        TNim nim(dib.bmi(), nullptr, stream, withPreview ? preview.data() : nullptr);
        TWriteInfo write = info;
        plat::testing::FailAllocationAfter(after);
        try {
          nim.Write(write);
          written = true;
        } catch (const TOBError& e) {
          EXPECT_EQ(e.code, 1005) << "allocation " << after;
        } catch (const TStreamError& e) {
          EXPECT_EQ(e.code, 2002) << "allocation " << after;
        }
        plat::testing::FailAllocationAfter(-1);
        if (written) {
          EXPECT_TRUE(omb_test::StreamBytes(*stream) == reference);
        }
      }
      EXPECT_EQ(plat::testing::LiveBlockBytes(), before) << "allocation " << after;
      through = written;
      if (!written) ++failures;
    }
    EXPECT_TRUE(through) << "no write got through " << failures << " failures";
    EXPECT_GT(failures, 0);
  }
}

// A progressive write without a preview makes no coefficient buffer: each
// strip is counted from a buffer of its own thread's, and each band coded
// from the symbols its counting kept. What the encoder holds beyond the
// stream after a write, and what a write takes at its peak, stay below
// what the coefficients alone take (two bytes a luminance sample and half
// as many for chrominance), even for this noise at the finest quantizer,
// whose file of over a megabyte is many times what one band holds.
TEST(EncoderThreads, ProgressiveBandsWithoutAPreviewHoldLessThanTheCoefficients) {
  std::mt19937 rng(11);
  PackedDib dib = PackedDib::Color(1536, 1536, [&](int x, int y) {
    const uint8_t base = static_cast<uint8_t>((x / 3 + y / 5) & 0xFF);
    const uint32_t r = rng() % 48;
    return omb_test::Rgb{static_cast<uint8_t>(base + r), static_cast<uint8_t>(base ^ r), static_cast<uint8_t>(255 - base + r)};
  });
  const uint64_t coefficientBytes = uint64_t{1536} * 1536 * 3;
  Threads pinned(1);
  const uint64_t empty = plat::testing::LiveBlockBytes();
  auto* stream = new TMemoryStream();
  TNim nim(dib.bmi(), nullptr, stream, nullptr);
  ProgressData.progressCallback = nullptr;
  TWriteInfo info = Settings(10, 10, 0, true);
  nim.Write(info);  // grows the stream's block
  const std::vector<uint8_t> first = omb_test::StreamBytes(*stream);
  ASSERT_GT(first.size(), 1000000u);
  stream->Flush();
  const uint64_t before = plat::testing::LiveBlockBytes();
  EXPECT_LT(before - empty - static_cast<uint64_t>(stream->Capacity()), coefficientBytes) << "held after the write";
  plat::testing::ResetPeakBlockBytes();
  nim.Write(info);
  const uint64_t extra = plat::testing::PeakBlockBytes() - before;
  EXPECT_LT(extra, coefficientBytes) << "file " << first.size() << " bytes";
  EXPECT_TRUE(omb_test::StreamBytes(*stream) == first);
}

// The first allocation of a progressive write (its coder state) failing
// gives 1005 with every thread count, as the dialog's first progressive
// preview would see it.
TEST(EncoderThreads, AFailingProgressiveStateIs1005ForEveryThreadCount) {
  PackedDib dib = omb_test::ColorPattern(320, 500);
  for (const int threads : {1, 8}) {
    Threads pinned(threads);
    const uint64_t before = plat::testing::LiveBlockBytes();
    {
      auto* stream = new TMemoryStream();
      TNim nim(dib.bmi(), nullptr, stream, nullptr);
      TWriteInfo info = Settings(20, 20);
      nim.Write(info);  // grows the stream's block
      stream->Flush();
      info = Settings(20, 20, 0, true);
      plat::testing::FailAllocationAfter(0);
      int code = 0;
      try {
        nim.Write(info);
      } catch (const TOBError& e) {
        code = e.code;
      }
      plat::testing::FailAllocationAfter(-1);
      EXPECT_EQ(code, 1005) << threads << " threads";
    }
    EXPECT_EQ(plat::testing::LiveBlockBytes(), before);
  }
}

// A full disk: the file write fails with the one-thread path's error at
// every point of the output.
TEST(EncoderThreads, AFullDiskGivesTheOneThreadError) {
  PackedDib dib = omb_test::ColorPattern(640, 480);
  const std::string path = omb_test::OutputPath("encoder-threads-full-disk.jpg");
  for (const bool progressive : {false, true}) {
    const int64_t size = static_cast<int64_t>(Encode(dib, Settings(20, 30, 0, progressive)).jpeg.size());
    for (const int64_t room : {int64_t{0}, int64_t{100}, size / 3, size - 10}) {
      std::vector<int> codes;
      for (const int threads : {1, 8}) {
        Threads pinned(threads);
        TNim nim(dib.bmi(), nullptr, new TFileStream(path.c_str(), TFileStream::kCreate), nullptr);
        TWriteInfo info = Settings(20, 30, 0, progressive);
        plat::testing::FailFileWritesAfter(room);
        int code = 0;
        try {
          nim.Write(info);
        } catch (const TOBError& e) {
          code = e.code;
        } catch (const TStreamError& e) {
          code = e.code;
        }
        plat::testing::FailFileWritesAfter(-1);
        codes.push_back(code);
      }
      EXPECT_NE(codes[0], 0) << room;
      EXPECT_EQ(codes[0], codes[1]) << room;
    }
  }
  std::remove(path.c_str());
}

// The rows of a DIB handed over one by one, as a caller without the whole
// image would; `failAt` makes that row's read throw.
struct RowSource {
  PackedDib* dib;
  int reads = 0;
  int failAt = -1;
  static void OMBJ_CDECL Read(void* context, int32_t row, unsigned char* pixels) {
    RowSource& source = *static_cast<RowSource*>(context);
    if (row != source.reads) ombj::ThrowError(1001);  // not top to bottom
    ++source.reads;
    if (row == source.failAt) ombj::ThrowError(1004);
    PackedDib& d = *source.dib;
    std::memcpy(pixels, d.bits() + static_cast<size_t>(d.height() - 1 - row) * d.stride(), static_cast<size_t>(d.stride()));
  }
};

// The DIB's header with its pixel rows scrambled: a write from rows must
// not read them.
std::vector<uint8_t> HeaderWithNoise(PackedDib& dib) {
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(dib.bmi());
  const uint8_t* end = dib.bits() + dib.image_size();
  std::vector<uint8_t> copy(begin, end);
  for (size_t i = static_cast<size_t>(dib.bits() - begin); i < copy.size(); ++i) copy[i] = static_cast<uint8_t>(i * 131);
  return copy;
}

TEST(EncoderRowReader, GivesTheBytesOfTheWholeDib) {
  std::vector<PackedDib> dibs;
  dibs.push_back(ReadPhoto("nuthatch-2000x1125.ppm"));
  dibs.push_back(ReadPhoto("pier-gray-1600x1000.pgm"));
  for (const auto& size : {std::pair<int, int>{1, 1}, {17, 9}, {1, 4097}, {300, 129}})
    dibs.push_back(omb_test::ColorPattern(size.first, size.second));
  dibs.push_back(omb_test::GrayPattern(301, 97));
  for (PackedDib& dib : dibs)
    for (const bool progressive : {false, true})
      for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(std::to_string(dib.width()) + "x" + std::to_string(dib.height()) + (progressive ? " progressive " : " baseline ") +
                     std::to_string(threads) + " threads");
        Threads pinned(threads);
        const TWriteInfo info = Settings(30, 50, 20, progressive);
        const Encoded reference = Encode(dib, info, true);
        std::vector<uint8_t> header = HeaderWithNoise(dib);
        std::vector<uint8_t> preview(dib.image_size(), 0x5A);  // Encode's sentinel in the row padding
        auto* stream = new TMemoryStream();
        TNim nim(reinterpret_cast<BITMAPINFO*>(header.data()), nullptr, stream, preview.data());
        RowSource source{&dib};
        TWriteInfo write = info;
        ProgressData.progressCallback = nullptr;
        nim.WriteFromRows(write, RowSource::Read, &source);
        EXPECT_EQ(source.reads, dib.height());
        EXPECT_TRUE(omb_test::StreamBytes(*stream) == reference.jpeg);
        EXPECT_TRUE(preview == reference.preview);
        // The object's own rows are used again by Write.
        stream->Flush();
        nim.Write(write);
        EXPECT_TRUE(omb_test::StreamBytes(*stream) != reference.jpeg || dib.width() * dib.height() == 1);
      }
}

TEST(EncoderRowReader, AReaderFailureReachesTheCallerWithNothingLeaked) {
  PackedDib dib = omb_test::ColorPattern(320, 500);
  for (const int threads : {1, 8})
    for (const int failAt : {0, 200, 499}) {
      Threads pinned(threads);
      const uint64_t before = plat::testing::LiveBlockBytes();
      {
        TNim nim(dib.bmi(), nullptr, new TMemoryStream(), nullptr);
        RowSource source{&dib};
        source.failAt = failAt;
        TWriteInfo info = Settings(30, 30);
        int code = 0;
        try {
          nim.WriteFromRows(info, RowSource::Read, &source);
        } catch (const TOBError& e) {
          code = e.code;
        }
        EXPECT_EQ(code, 1004) << threads << " threads, row " << failAt;
        EXPECT_EQ(source.reads, failAt + 1);
      }
      EXPECT_EQ(plat::testing::LiveBlockBytes(), before);
    }
}

// The pool itself: items run once each, done steps in order on the caller.
TEST(ThreadPool, DoneStepsComeInOrderOnTheCallingThread) {
  Threads pinned(8);
  std::vector<int> ran(1000, 0);
  std::vector<int> order;
  bool allOnCaller = true;
  const std::thread::id caller = std::this_thread::get_id();
  plat::RunBands(
      1000, [&](int i) { ran[i] += 1; },
      [&](int i) {
        order.push_back(i);
        allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
      });
  EXPECT_EQ(std::vector<int>(1000, 1), ran);
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
  EXPECT_TRUE(allOnCaller);
}

// An item's exception reaches the caller at its turn, after the done steps
// of every item before it; a done step's exception stops the job.
TEST(ThreadPool, ExceptionsReachTheCallerInItemOrder) {
  Threads pinned(8);
  for (const bool inDone : {false, true}) {
    std::vector<int> order;
    int caught = 0;
    try {
      plat::RunBands(
          200,
          [&](int i) {
            if (!inDone && (i == 57 || i == 150)) throw i;
          },
          [&](int i) {
            if (inDone && i == 57) throw i;
            order.push_back(i);
          });
    } catch (int i) {
      caught = i;
    }
    EXPECT_EQ(caught, 57);
    EXPECT_EQ(order.size(), 57u);
  }
  // The pool is usable afterwards.
  int sum = 0;
  plat::RunBands(10, [](int) {}, [&](int i) { sum += i; });
  EXPECT_EQ(sum, 45);
}

// Short jobs back to back, whose items take uneven times, so that the
// calling thread often runs out of items and sleeps until a worker's item
// finishes, and workers go from one job to the next while they spin: no
// wake-up is lost (a lost one hangs the test) and every item runs once.
// With more threads than processors nobody spins.
TEST(ThreadPool, ShortJobsInARowLoseNoWakeUp) {
  for (const int threads : {2, 8, 4 * plat::ProcessorCount()}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Threads pinned(threads);
    for (int job = 0; job < 2000; ++job) {
      const int items = 2 + job % 9;
      std::vector<int> ran(static_cast<size_t>(items), 0);
      std::vector<int> order;
      plat::RunBands(
          items,
          [&](int i) {
            volatile int spin = 0;
            for (int k = 0; k < ((job + i) % 4) * 3000; ++k) spin = spin + 1;
            ran[static_cast<size_t>(i)] += 1;
          },
          [&](int i) { order.push_back(i); });
      ASSERT_EQ(ran, std::vector<int>(static_cast<size_t>(items), 1)) << "job " << job;
      ASSERT_EQ(order.size(), static_cast<size_t>(items)) << "job " << job;
      for (int i = 0; i < items; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i) << "job " << job;
    }
  }
}

// A job with a window starts item i only after the done step of item
// i - window: each item may use buffer i % window, which the done step of
// the item before it there has read. Uneven items, so that the window
// shuts often; with more threads than processors the waiting workers sleep.
// A failing item still ends the job.
TEST(ThreadPool, AWindowBoundsTheItemsBetweenStartAndDone) {
  for (const int threads : {2, 8, 4 * plat::ProcessorCount()})
    for (const int window : {1, 3, 16}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, window " + std::to_string(window));
      Threads pinned(threads);
      for (int job = 0; job < 200; ++job) {
        const int items = 5 + job % 40;
        std::vector<int> buffer(static_cast<size_t>(window), -1);
        std::atomic<int> open{0};
        std::atomic<int> mostOpen{0};
        int wrong = 0;
        plat::RunBands(
            items,
            [&](int i) {
              const int now = open.fetch_add(1) + 1;
              for (int seen = mostOpen.load(); now > seen && !mostOpen.compare_exchange_weak(seen, now);) {
              }
              volatile int spin = 0;
              for (int k = 0; k < ((job + 7 * i) % 5) * 2000; ++k) spin = spin + 1;
              buffer[static_cast<size_t>(i % window)] = i;
            },
            [&](int i) {
              wrong += buffer[static_cast<size_t>(i % window)] != i;
              open.fetch_sub(1);
            },
            window);
        ASSERT_EQ(wrong, 0) << "job " << job;
        ASSERT_LE(mostOpen.load(), window) << "job " << job;
      }
      int caught = -1;
      try {
        plat::RunBands(
            100,
            [](int i) {
              if (i == 30) throw i;
            },
            [](int) {}, window);
      } catch (int i) {
        caught = i;
      }
      EXPECT_EQ(caught, 30);
    }
}

TEST(ThreadPool, TheCountFollowsTheSetting) {
  {
    Threads pinned(3);
    EXPECT_EQ(OmbjThreadCount(), 3);
  }
  EXPECT_EQ(OmbjThreadCount(), std::min(plat::ProcessorCount(), plat::kMaxThreads));
  Threads pinned(1000);
  EXPECT_EQ(OmbjThreadCount(), plat::kMaxThreads);
}

}  // namespace
