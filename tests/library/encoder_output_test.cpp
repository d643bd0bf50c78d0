// Whole writes: the marker segments of baseline and progressive files, the
// output bytes pinned for fixed inputs (the same in both builds), the
// invariants of repeated writes, progress and cancellation, the failures
// of construction and of the progressive coder's allocations, and the
// preview reconstruction's layout and arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoder/inverse_dct.h"
#include "encoder/nim_internal.h"
#include "encoder/pixel_output.h"
#include "encoder/tables.h"
#include "encoder/vector_ops.h"
#include "ombjplug/ombjplug.h"
#include "encoder/huffman_progressive.h"
#include "pins/encoder_pin_case.h"
#include "platform/platform.h"
#include "support/encode_helpers.h"
#include "support/jpeg_markers.h"
#include "support/test_images.h"

namespace {

using N = TNimInternals;
using omb_test::ColorPattern;
using omb_test::Encode;
using omb_test::GrayPattern;
using omb_test::PackedDib;
using omb_test::ParsedJpeg;
using omb_test::Settings;

// A parse failure is recorded without ending the test, and the result is returned as it stands.
// Callers that index All(...)[0] therefore depend on the segment being present.
ParsedJpeg Parse(const std::vector<uint8_t>& jpeg) {
  ParsedJpeg parsed = omb_test::ParseJpegSegments(jpeg);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed;
}

// The segments keep their file order, so one comparison with a literal list checks both their
// order and their number. The start and end markers (0xD8, 0xD9) are part of the list.
std::vector<uint8_t> MarkerSequence(const ParsedJpeg& parsed) {
  std::vector<uint8_t> markers;
  for (const auto& s : parsed.segments) markers.push_back(s.marker);
  return markers;
}

// --- Marker segments -----------------------------------------------------------

TEST(EncoderMarkers, ColourFileStartsWithJfifAndTheLuminanceTable) {
  PackedDib dib = ColorPattern(41, 24);
  const auto jpeg = Encode(dib, Settings(64, 64)).jpeg;
  // These are 25 bytes: the start marker and the JFIF segment take 20, then comes the head of the
  // first DQT. Its length 0x43 is 67, that is 2 length bytes, 1 id byte and 64 values, so with its
  // marker each DQT takes 69 bytes. The closing 0x00 is the id byte of table 0.
  const std::vector<uint8_t> prefix = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  ASSERT_GE(jpeg.size(), prefix.size());
  EXPECT_EQ(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + prefix.size()), prefix);
  const ParsedJpeg parsed = Parse(jpeg);
  EXPECT_EQ(MarkerSequence(parsed), (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4,
                                                          0xDA, 0xD9}));
  // The payload starts after the length field: precision 8, height 24, width 41, then three bytes
  // per component (id, sampling, quantization table). 0x22 against 0x11 halves the chroma both
  // ways, so an MCU covers 16 x 16 pixels, and both chroma components share table 1.
  const auto sof = parsed.All(0xC0)[0]->payload;
  EXPECT_EQ(sof, (std::vector<uint8_t>{8, 0, 24, 0, 41, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  const auto dht = parsed.All(0xC4);
  // The high digit is the class (0 for DC, 1 for AC) and the low digit the table id, so the order
  // is luminance DC and AC, then chroma DC and AC.
  const int classes[] = {0x00, 0x10, 0x01, 0x11};
  for (int t = 0; t < 4; ++t) {
    int codes = 0;
    // Bytes 1 to 16 count the codes of each length, and their sum is the number of symbols that
    // follow.
    for (int k = 1; k <= 16; ++k) codes += dht[t]->payload[k];
    // The payload leaves out the two length bytes, so adding 2 gives the segment's length: 2 + 1
    // class byte + 16 counts + one byte per code, which is 19 + codes.
    EXPECT_EQ(dht[t]->payload.size() + 2, 19u + codes) << "DHT " << t;
    EXPECT_EQ(dht[t]->payload[0], classes[t]);
  }
  // After the three pairs of component id and table numbers come 0, 63, 0: one scan carries the
  // whole band at full precision.
  EXPECT_EQ(parsed.All(0xDA)[0]->payload,
            (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(EncoderMarkers, GrayFileHasOneTableOfEachKind) {
  PackedDib dib = GrayPattern(300, 200);
  const ParsedJpeg parsed = Parse(Encode(dib, Settings(30, 30)).jpeg);
  EXPECT_EQ(MarkerSequence(parsed), (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA, 0xD9}));
  // 200 is 0x00C8 and 300 is 0x012C, height first. The single component has sampling 0x11, so its
  // MCU is one 8 x 8 block.
  EXPECT_EQ(parsed.All(0xC0)[0]->payload, (std::vector<uint8_t>{8, 0x00, 0xC8, 0x01, 0x2C, 1, 1, 0x11, 0}));
  EXPECT_EQ(parsed.All(0xDA)[0]->payload, (std::vector<uint8_t>{1, 1, 0x00, 0, 63, 0}));
  EXPECT_EQ(parsed.All(0xC4)[0]->payload[0], 0x00);
  EXPECT_EQ(parsed.All(0xC4)[1]->payload[0], 0x10);
}

TEST(EncoderMarkers, DqtCarriesTheUnscaledValues) {
  PackedDib dib = ColorPattern(16, 16);
  // Quality 1 gives a table of ones. Byte 0 of each payload is the table id, which is why the
  // values are read from index 1.
  ParsedJpeg finest = Parse(Encode(dib, Settings(1, 1)).jpeg);
  for (const auto* dqt : finest.All(0xDB))
    for (size_t i = 1; i < dqt->payload.size(); ++i) ASSERT_EQ(dqt->payload[i], 1);
  // The two qualities act on separate tables: 255 shows in the first luminance value, while chroma
  // at 0 still starts with 1.
  ParsedJpeg coarsest = Parse(Encode(dib, Settings(255, 0)).jpeg);
  EXPECT_EQ(coarsest.All(0xDB)[0]->payload[1], 0x48);
  EXPECT_EQ(coarsest.All(0xDB)[1]->payload[1], 1);
}

TEST(EncoderMarkers, ProgressiveDiffersBeforeTheScansOnlyInTheFrameMarker) {
  PackedDib dib = ColorPattern(40, 24);
  const auto baseline = Encode(dib, Settings(20, 20)).jpeg;
  const auto progressive = Encode(dib, Settings(20, 20, 0, true)).jpeg;
  // The offset is that of the 0xFF byte, so the marker code is at sof + 1. Finding both frame
  // headers at the same offset shows that the segments before them take equally many bytes.
  const size_t sof = Parse(baseline).All(0xC0)[0]->offset;
  ASSERT_EQ(Parse(progressive).All(0xC2)[0]->offset, sof);
  // The comparison runs to the end of the frame header: 2 marker bytes and a length of 17, made of
  // 8 fixed bytes and 3 for each of 3 components. The Huffman tables come next and depend on the
  // scans, so they are left out.
  std::vector<uint8_t> expected(baseline.begin(), baseline.begin() + sof + 2 + 17);
  expected[sof + 1] = 0xC2;
  EXPECT_EQ(std::vector<uint8_t>(progressive.begin(), progressive.begin() + sof + 2 + 17), expected);
}

// One row of the script table: the luminance quality to encode with and the scans the file must
// then contain, in file order.
struct ScriptCase {
  bool gray;
  int quality;
  // Per scan: Ns, first component id, Ss, Se, Ah << 4 | Al.
  std::vector<std::vector<int>> scans;
};

TEST(EncoderMarkers, ProgressiveScanScriptsFollowTheLuminanceQuality) {
  // Luminance AC goes out in three precisions: without its two low bits (Al 2), then one bit more
  // (0x21), then the last (0x10). A coefficient of 13 is sent as 3, refined to 6 and then to 13.
  // Chroma AC and the DC values start at Al 1 and need one refinement. Component 3 comes before
  // component 2.
  const std::vector<std::vector<int>> fine = {{3, 1, 0, 0, 0x01},  {1, 1, 1, 5, 0x02},  {1, 3, 1, 63, 0x01},
                                              {1, 2, 1, 63, 0x01}, {1, 1, 6, 63, 0x02}, {1, 1, 1, 63, 0x21},
                                              {3, 1, 0, 0, 0x10},  {1, 3, 1, 63, 0x10}, {1, 2, 1, 63, 0x10},
                                              {1, 1, 1, 63, 0x10}};
  // Only luminance AC is split by precision here; chroma and DC are complete after their first
  // scan.
  const std::vector<std::vector<int>> medium = {{3, 1, 0, 0, 0x00},  {1, 1, 1, 5, 0x01},  {1, 3, 1, 63, 0x00},
                                                {1, 2, 1, 63, 0x00}, {1, 1, 6, 63, 0x01}, {1, 1, 1, 63, 0x10}};
  // No scan refines another: each band is sent once at full precision.
  const std::vector<std::vector<int>> coarse = {
      {3, 1, 0, 0, 0x00}, {1, 1, 1, 63, 0x00}, {1, 3, 1, 63, 0x00}, {1, 2, 1, 63, 0x00}};
  const std::vector<std::vector<int>> grayFine = {{1, 1, 0, 0, 0x01},  {1, 1, 1, 5, 0x02}, {1, 1, 6, 63, 0x02},
                                                  {1, 1, 1, 63, 0x21}, {1, 1, 0, 0, 0x10}, {1, 1, 1, 63, 0x10}};
  const std::vector<std::vector<int>> grayMedium = {
      {1, 1, 0, 0, 0x00}, {1, 1, 1, 5, 0x01}, {1, 1, 6, 63, 0x01}, {1, 1, 1, 63, 0x10}};
  const std::vector<std::vector<int>> grayCoarse = {{1, 1, 0, 0, 0x00}, {1, 1, 1, 63, 0x00}};
  // The qualities sit on both sides of each switch, 49 and 50, then 79 and 80, so a limit moved by
  // one fails here.
  const ScriptCase cases[] = {
      {false, 0, fine},       {false, 49, fine},      {false, 50, medium},    {false, 79, medium},
      {false, 80, coarse},    {false, 255, coarse},   {true, 49, grayFine},   {true, 50, grayMedium},
      {true, 79, grayMedium}, {true, 80, grayCoarse}, {true, 200, grayCoarse},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(std::string(c.gray ? "gray" : "colour") + " quality " + std::to_string(c.quality));
    PackedDib dib = c.gray ? GrayPattern(33, 20) : ColorPattern(33, 20);
    // Chroma quality stays at 10 while luminance varies. A script chosen by the chroma setting
    // would be the same in every case and miss the expected lists.
    const ParsedJpeg parsed = Parse(Encode(dib, Settings(c.quality, 10, 0, true)).jpeg);
    const auto sos = parsed.All(0xDA);
    ASSERT_EQ(sos.size(), c.scans.size());
    for (size_t i = 0; i < sos.size(); ++i) {
      const auto& p = sos[i]->payload;
      const int ns = p[0];
      // Two bytes per component follow the count, so the band and precision bytes start at 1 + 2 *
      // ns: indexes 7, 8 and 9 for three components, 3, 4 and 5 for one.
      EXPECT_EQ((std::vector<int>{ns, p[1], p[1 + 2 * ns], p[2 + 2 * ns], p[3 + 2 * ns]}), c.scans[i]) << "scan " << i;
    }
    // Each scan's tables come directly before its SOS; DC refinements have none.
    for (size_t s = 0; s < parsed.segments.size(); ++s) {
      if (parsed.segments[s].marker != 0xDA) continue;
      const auto& p = parsed.segments[s].payload;
      const int ns = p[0];
      // A scan starting at coefficient 0 with a nonzero high half in its last byte refines DC.
      // Such a scan sends plain bits, which need no Huffman table.
      const bool dcRefine = p[1 + 2 * ns] == 0 && (p[3 + 2 * ns] >> 4) != 0;
      // A first DC scan over three components needs two tables, one for luminance and one shared
      // by the chroma components. A gray DC scan and an AC scan need one.
      const int tables = dcRefine ? 0 : (p[1 + 2 * ns] == 0 && ns == 3 ? 2 : 1);
      for (int t = 1; t <= tables; ++t) EXPECT_EQ(parsed.segments[s - t].marker, 0xC4) << "segment " << s;
      // The segment before the expected tables must be something else, so a surplus table is
      // caught as well as a missing one.
      EXPECT_NE(parsed.segments[s - tables - 1].marker, 0xC4) << "segment " << s;
    }
  }
}

// --- Pinned output -------------------------------------------------------------

// Fingerprints of the file and of the preview reconstruction. Any change
// here changes bytes of the product's output. The values were taken from a
// build whose files were decoded and looked at; pins/regenerate-encoder-pins.sh
// recomputes them (after a deliberate change of the output) or, with
// --check, compares them with the current build.
const omb_test::PinCase kPins[] = {
#include "encoder_pins.inc"
};

TEST(EncoderPinnedOutput, FixedInputsGiveFixedBytes) {
  // The checks do not end the loop, so one run lists every case that differs and prints the
  // computed values in hexadecimal beside it.
  for (const omb_test::PinCase& c : kPins) {
    SCOPED_TRACE(c.name);
    const omb_test::PinFingerprints f = omb_test::Fingerprints(c);
    EXPECT_EQ(f.jpeg, c.jpeg_hash) << std::hex << "0x" << f.jpeg;
    EXPECT_EQ(f.preview, c.preview_hash) << std::hex << "0x" << f.preview;
  }
}

// The serial progressive coder, the thread tests' reference, writes the
// pinned bytes as well (the band coder writes them by default).
TEST(EncoderPinnedOutput, TheSerialProgressiveCoderGivesThePinnedBytes) {
  // The switch outlasts this test and must be turned off at the end, or later tests would run the
  // serial coder too. The checks in the loop are non-fatal, so a mismatch still reaches that
  // reset.
  ombj::testing::UseSerialProgressiveCoder(true);
  for (const omb_test::PinCase& c : kPins) {
    // Baseline cases do not use the progressive coder, so the switch has nothing to change in
    // them.
    if (!c.progressive) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(omb_test::Fingerprints(c).jpeg, c.jpeg_hash);
  }
  ombj::testing::UseSerialProgressiveCoder(false);
}

// --- Repeated writes -------------------------------------------------------------

TEST(EncoderWrites, RepeatedWritesOnOneObjectRepeatTheBytes) {
  PackedDib dib = ColorPattern(57, 35);
  auto* stream = new TMemoryStream();
  std::vector<uint8_t> preview(dib.image_size());
  TNim nim(dib.bmi(), nullptr, stream, preview.data());
  ProgressData.progressCallback = nullptr;
  TWriteInfo first = Settings(40, 60, 36, false);
  TWriteInfo second = Settings(40, 60, 36, true);
  std::vector<std::vector<uint8_t>> files;
  // The order makes each kind follow both itself and the other: files[1] comes after a baseline
  // write, files[3] after a progressive one, and files[4] is a progressive write after a baseline
  // one. State left over from either kind would show as a difference.
  for (TWriteInfo* info : {&first, &first, &second, &first, &second}) {
    // Emptying the stream keeps one file per entry; otherwise files[1] would hold two files in a
    // row.
    stream->Flush();
    nim.Write(*info);
    files.push_back(omb_test::StreamBytes(*stream));
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], files[3]);
  EXPECT_EQ(files[2], files[4]);
  // Guards against the comparisons above holding merely because the progressive setting had no
  // effect.
  EXPECT_NE(files[0], files[2]);
  // A fresh object gives the same file.
  EXPECT_EQ(Encode(dib, first, true).jpeg, files[0]);
}

// The format module writes into a handle the host opened: the file gets the
// same bytes as a memory stream, from the handle's start, and the handle
// stays usable afterwards (8000-byte output buffer instead of 16000).
TEST(EncoderWrites, FileHandleOutputMatchesTheMemoryStream) {
  PackedDib dib = ColorPattern(211, 97);
  const std::string path = omb_test::OutputPath("encoder_handle_output.jpg");
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "sequential");
    const TWriteInfo settings = Settings(10, 30, 0, progressive);
    const std::vector<uint8_t> expected = Encode(dib, settings).jpeg;
    plat::FileHandle h = plat::FileCreate(path.c_str());
    ASSERT_NE(h, plat::kNoFile);
    {
      // The third argument is the open handle instead of a stream. The inner scope destroys the
      // encoder before the handle is used again, so the checks below also show that its destructor
      // leaves the handle open.
      TNim nim(dib.bmi(), nullptr, reinterpret_cast<void*>(h), nullptr);
      TWriteInfo info = settings;
      ProgressData.progressCallback = nullptr;
      nim.Write(info);
    }
    // Moving by 0 from the current position (origin 1) returns that position, which must be the
    // end of the file just written.
    EXPECT_EQ(plat::FileSeek(h, 0, 1), static_cast<int32_t>(expected.size()));
    plat::FileClose(h);
    EXPECT_EQ(omb_test::ReadFileBytes(path), expected);
  }
}

TEST(EncoderWrites, SettingsThatMustNotMatter) {
  PackedDib dib = ColorPattern(45, 29);
  // A sharpening of 1 must give the bytes of 0. The next check, where 100 changes them, shows that
  // the field is read at all.
  EXPECT_EQ(Encode(dib, Settings(50, 50, 0)).jpeg, Encode(dib, Settings(50, 50, 1)).jpeg);
  EXPECT_NE(Encode(dib, Settings(50, 50, 0)).jpeg, Encode(dib, Settings(50, 50, 100)).jpeg);
  TWriteInfo two = Settings(50, 50, 0, true);
  // A value of 2 must select the progressive file just as the setting made from true does.
  two.progressive = 2;
  EXPECT_EQ(Encode(dib, two).jpeg, Encode(dib, Settings(50, 50, 0, true)).jpeg);
  // Fields the encoder does not read.
  TWriteInfo other = Settings(50, 50);
  other.version = 7;
  other.createThumbnail = 1;
  other.thumbWidth = 3;
  other.finalWriteMark = 10;
  other.previewWord = -1;
  other.previewByte = 9;
  other.scriptedFlag = 1;
  EXPECT_EQ(Encode(dib, other).jpeg, Encode(dib, Settings(50, 50)).jpeg);
}

// --- Progress and cancellation -------------------------------------------------

std::vector<std::pair<int, int>> g_reports;
int g_cancel_at = -1;  // the callback sets cancel once percent reaches this
// Write calls this for each report. The report is stored before the cancel flag is set, so the one
// that triggers a cancellation is in g_reports too. With g_cancel_at at -1 it only records.
void OMBJ_CDECL RecordProgress(int done, int total) {
  g_reports.push_back({done, total});
  if (g_cancel_at >= 0 && done >= g_cancel_at) ProgressData.cancel = 1;
}

// The last report and the final percent are kept apart because they can differ: the closing report
// of 100 does not change ProgressData.percent.
struct ProgressRun {
  std::vector<int> percents;  // the reports' first arguments, all with total 100
  int final_percent = 0;
};

// Runs one write from a known state of the global ProgressData and returns what was reported. A
// write counts on from the percent it finds, so percent must be set to 0 first. The callback and
// the enabled flag are put back afterwards for the tests that follow.
ProgressRun RunWithProgress(PackedDib& dib, TWriteInfo info, bool withPreview, bool callback = true,
                            int enabled = 1) {
  // Without a preview the vector is empty and the encoder gets a null pointer, which makes it
  // divide the percentage without a reconstruction part.
  std::vector<uint8_t> preview(withPreview ? dib.image_size() : 0);
  TNim nim(dib.bmi(), nullptr, new TMemoryStream(), withPreview ? preview.data() : nullptr);
  g_reports.clear();
  g_cancel_at = -1;
  ProgressData.progressCallback = callback ? RecordProgress : nullptr;
  ProgressData.percent = 0;
  ProgressData.enabled = enabled;
  ProgressData.cancel = 0;
  nim.Write(info);
  ProgressRun run;
  for (const auto& [done, total] : g_reports) {
    EXPECT_EQ(total, 100);
    run.percents.push_back(done);
  }
  run.final_percent = ProgressData.percent;
  ProgressData.progressCallback = nullptr;
  ProgressData.enabled = 1;
  return run;
}

// Without a preview the transform takes 0..35 and coding 35..100: a
// 640 x 480 colour image reports 6 ... 30 from the transform, 35 ... 60 from
// the statistics pass, 65 ... 90 from the coding pass, then (100, 100) while
// percent stays at 90.
TEST(EncoderProgress, A640x480WriteReportsItsThreeLoopsThen100) {
  PackedDib dib = ColorPattern(640, 480);
  const ProgressRun run = RunWithProgress(dib, Settings(64, 64), false);
  // Five steps of 6 and twelve of 5 make 30 + 60 = 90, the percent that remains; the 100 is
  // reported without being stored.
  EXPECT_EQ(run.percents, (std::vector<int>{6, 12, 18, 24, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 100}));
  EXPECT_EQ(run.final_percent, 90);

  // Without a callback the steps are still added, so a host that only reads percent sees the same
  // progress.
  const ProgressRun silent = RunWithProgress(dib, Settings(64, 64), false, false);
  EXPECT_TRUE(silent.percents.empty());
  EXPECT_EQ(silent.final_percent, 90);

  // With enabled at 0 no step is added or reported and percent stays at 0, yet the closing report
  // of 100 is still made.
  const ProgressRun disabled = RunWithProgress(dib, Settings(64, 64), false, true, 0);
  EXPECT_EQ(disabled.percents, (std::vector<int>{100}));
  EXPECT_EQ(disabled.final_percent, 0);
}

TEST(EncoderProgress, PreviewWritesGiveTheReconstructionThirtyPoints) {
  // Transform 0..20 (steps 5, 10, 15), coding 20..70 (20..35, 40..55),
  // reconstruction 70..100 (60..80); loops may stop short of their span.
  PackedDib dib = ColorPattern(640, 480);
  const ProgressRun run = RunWithProgress(dib, Settings(64, 64), true);
  // Sixteen steps of 5 reach 80: 3 from the transform, 4 from each coding pass and 5 from the
  // reconstruction.
  EXPECT_EQ(run.percents, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 100}));
  EXPECT_EQ(run.final_percent, 80);
}

TEST(EncoderProgress, StepsAtOrAbove100AddNothingButKeepReporting) {
  // Starting at 90, every loop's steps after the first two report 100
  // without adding to it, one report per interval, and the final (100, 100)
  // call is not made. Steps: transform 3, statistics 4, coding 4,
  // reconstruction 5; progressive: transform 3, quantization 3, passes 9,
  // reconstruction 5.
  PackedDib dib = ColorPattern(640, 480);
  struct Case {
    const char* name;
    TWriteInfo info;
    size_t reports;
  };
  // The totals are the sums of the step counts given above: 3 + 4 + 4 + 5 = 16 and 3 + 3 + 9 + 5 =
  // 20.
  const Case cases[] = {{"sequential", Settings(64, 64), 16}, {"progressive", Settings(10, 10, 0, true), 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> preview(dib.image_size());
    TNim nim(dib.bmi(), nullptr, new TMemoryStream(), preview.data());
    g_reports.clear();
    ProgressData.progressCallback = RecordProgress;
    // From 90, the first step of 5 gives 95 and the second 100; the later ones leave it there.
    // That is why only the first expected entry differs from (100, 100).
    ProgressData.percent = 90;
    TWriteInfo info = c.info;
    nim.Write(info);
    ProgressData.progressCallback = nullptr;
    std::vector<std::pair<int, int>> expected(c.reports, {100, 100});
    expected[0] = {95, 100};
    EXPECT_EQ(g_reports, expected);
    EXPECT_EQ(ProgressData.percent, 100);
  }
}

TEST(EncoderProgress, CancelStopsAtTheNextStepAfterTheHeaders) {
  PackedDib dib = ColorPattern(640, 480);
  auto* stream = new TMemoryStream();
  TNim nim(dib.bmi(), nullptr, stream, nullptr);
  ProgressData.progressCallback = nullptr;
  ProgressData.percent = 0;
  // The flag is set before the write starts. Write does not clear it, and it is acted on only at
  // the first progress step, when the headers are already out.
  ProgressData.cancel = 1;
  TWriteInfo info = Settings(64, 64);
  try {
    nim.Write(info);
    FAIL() << "no exception";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, 1032);
  }
  // The flag must be cleared by the caller, or the second write below would be cancelled as well.
  ProgressData.cancel = 0;
  EXPECT_EQ(ProgressData.percent, 0);
  const auto bytes = omb_test::StreamBytes(*stream);
  // The headers take 20 bytes up to the end of the JFIF segment, 69 for each of the two DQTs and
  // 19 for the frame header. The frame marker is therefore expected at offset 20 + 138 = 158.
  ASSERT_GE(bytes.size(), 20u + 2 * 69 + 19);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(bytes[20 + 2 * 69], 0xFF);
  EXPECT_EQ(bytes[21 + 2 * 69], 0xC0);
  // The object stays usable.
  stream->Flush();
  EXPECT_TRUE(nim.Write(info));
  EXPECT_EQ(omb_test::StreamBytes(*stream), Encode(dib, info).jpeg);
}

TEST(EncoderProgress, CancelDuringTheReconstructionComesAfterTheWholeFile) {
  PackedDib dib = ColorPattern(320, 480);
  std::vector<uint8_t> preview(dib.image_size());
  auto* stream = new TMemoryStream();
  TNim nim(dib.bmi(), nullptr, stream, preview.data());
  g_reports.clear();
  // 75 lies in the reconstruction's share, which starts at 70. By then the coding is done, so the
  // stream must hold the complete file although Write throws.
  g_cancel_at = 75;
  ProgressData.progressCallback = RecordProgress;
  ProgressData.percent = 0;
  ProgressData.cancel = 0;
  TWriteInfo info = Settings(64, 64);
  try {
    nim.Write(info);
    FAIL() << "no exception";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, 1032);
  }
  // The flag, the callback and the threshold are all globals. They are reset before the reference
  // file is encoded below and before other tests install the same callback.
  ProgressData.cancel = 0;
  ProgressData.progressCallback = nullptr;
  g_cancel_at = -1;
  // The cancelling report has already been added to percent, and the write stops at a following
  // step, before the end.
  EXPECT_GE(ProgressData.percent, 75);
  EXPECT_LT(ProgressData.percent, 100);
  const auto bytes = omb_test::StreamBytes(*stream);
  EXPECT_EQ(bytes, Encode(dib, info).jpeg);
}

// --- Failures ------------------------------------------------------------------

TEST(EncoderFailures, DibsTheEncoderCannotTake) {
  std::vector<RGBQUAD> colored(256);
  // Red and blue follow the index while green stays 0, so the entries above 0 are purple: a
  // palette of 8-bit pixels that is not a gray ramp.
  for (int i = 0; i < 256; ++i) colored[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
  PackedDib paletted = PackedDib::Gray(8, 8, [](int x, int) { return static_cast<uint8_t>(x); }, &colored);
  try {
    TNim nim(paletted.bmi(), nullptr, new TMemoryStream(), nullptr);
    FAIL() << "accepted an 8-bit colour palette";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, 1002);
  }

  struct HeaderCase {
    const char* name;
    int32_t width, height;
    uint16_t bits;
    int code;
  };
  // 65535 still fits the 16-bit size fields of a frame and 65536 does not, hence 1002 for the
  // latter. The last case passes those checks but would need about 12.9 billion bytes of pixels,
  // so it fails on size with 1005, the code of a failed allocation.
  const HeaderCase cases[] = {
      {"16-bit", 8, 8, 16, 1002},        {"32-bit", 8, 8, 32, 1002},           {"zero width", 0, 8, 24, 1002},
      {"top-down", 8, -8, 24, 1002},     {"wider than a frame", 65536, 1, 24, 1002},
      {"buffer beyond a block", 65535, 65535, 24, 1005},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the header is read before the check; no pixel memory is needed.
    std::vector<uint8_t> bytes(40 + 1024 + 64, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biPlanes = 1;
    h.biBitCount = c.bits;
    std::memcpy(bytes.data(), &h, sizeof h);
    try {
      // 1064 is the 40-byte header plus 1024 bytes for 256 palette entries, so the pixel pointer
      // stays inside the vector with 64 bytes left.
      TNim nim(reinterpret_cast<BITMAPINFO*>(bytes.data()), bytes.data() + 1064, new TMemoryStream(), nullptr);
      FAIL() << "accepted";
    } catch (const TOBError& e) {
      EXPECT_EQ(e.code, c.code);
    }
  }
}

TEST(EncoderFailures, ProgressiveStateAllocationFailuresThrow1005AndLeaveTheObjectUsable) {
  PackedDib dib = ColorPattern(48, 40);
  const TWriteInfo progressive = Settings(10, 10, 0, true);
  // The reference is made before any failure is armed.
  const auto reference = Encode(dib, progressive).jpeg;
  // The coder record, the counters of the two tables, the derived tables
  // and the correction-bit buffer are allocated on the first progressive
  // write; fail each in turn.
  for (int after = 0; after < 6; ++after) {
    SCOPED_TRACE("failing allocation " + std::to_string(after));
    auto* stream = new TMemoryStream();
    TNim nim(dib.bmi(), nullptr, stream, nullptr);
    TWriteInfo info = Settings(10, 10);
    nim.Write(info);  // grows the stream's block, so only the coder allocates below
    stream->Flush();
    info = progressive;
    // The argument is the number of allocations that still succeed: 0 fails the first one and 5
    // the sixth. -1 turns the failures off.
    plat::testing::FailAllocationAfter(after);
    try {
      nim.Write(info);
      plat::testing::FailAllocationAfter(-1);
      FAIL() << "no allocation failed";
    } catch (const TOBError& e) {
      // Turned off before anything else on both ways out, because the setting is global and would
      // otherwise hit the retry below.
      plat::testing::FailAllocationAfter(-1);
      EXPECT_EQ(e.code, 1005);
    }
    stream->Flush();
    // The retry uses the same object, so whatever the failed write had already allocated must
    // either be reused correctly or be replaced.
    EXPECT_TRUE(nim.Write(info));
    EXPECT_EQ(omb_test::StreamBytes(*stream), reference);
  }
}

// --- Preview reconstruction ------------------------------------------------------

TEST(EncoderPreview, WritesExactlyTheImagePixels) {
  struct Case {
    bool gray;
    int w, h;
  };
  const Case cases[] = {{false, 20, 18}, {false, 21, 5}, {false, 16, 16}, {false, 1, 1},
                        {true, 21, 13}, {true, 8, 3},    {true, 10, 10}};
  for (const Case& c : cases) {
    for (bool progressive : {false, true}) {
      SCOPED_TRACE(std::string(c.gray ? "gray " : "colour ") + std::to_string(c.w) + "x" + std::to_string(c.h) +
                   (progressive ? " progressive" : ""));
      PackedDib dib = c.gray ? GrayPattern(c.w, c.h) : ColorPattern(c.w, c.h);
      // The buffer reaches 64 guard bytes past the pixel array.
      std::vector<uint8_t> preview(dib.image_size() + 64, 0x5A);
      TNim nim(dib.bmi(), nullptr, new TMemoryStream(), preview.data());
      TWriteInfo info = Settings(0, 0, 0, progressive);
      nim.Write(info);
      const int bpp = c.gray ? 1 : 3;
      for (size_t i = 0; i < preview.size(); ++i) {
        // The index is split into a stored row and a byte column. A colour image 21 pixels wide
        // has 63 pixel bytes in a stride of 64, so byte 63 of each row must keep its mark, as must
        // the 64 bytes after the last row.
        const size_t row = i / dib.stride(), column = i % dib.stride();
        if (row < static_cast<size_t>(c.h) && column < static_cast<size_t>(c.w * bpp)) continue;
        ASSERT_EQ(preview[i], 0x5A) << "byte " << i << " outside the pixels was written";
      }
      // At quality 0 the pixels of a smooth image come back close to it.
      PackedDib smooth = c.gray ? PackedDib::Gray(c.w, c.h, [](int x, int y) { return static_cast<uint8_t>(30 + 3 * x + 2 * y); })
                                : PackedDib::Color(c.w, c.h, [](int x, int y) {
                                    return omb_test::Rgb{static_cast<uint8_t>(40 + 4 * x), static_cast<uint8_t>(60 + 5 * y),
                                                         static_cast<uint8_t>(200 - 3 * x)};
                                  });
      std::fill(preview.begin(), preview.end(), 0);
      TNim again(smooth.bmi(), nullptr, new TMemoryStream(), preview.data());
      again.Write(info);
      int worst = 0;
      for (int y = 0; y < c.h; ++y) {
        // Rows are stored bottom up, so image row y is counted back from the last stored row. The
        // stride of dib applies because smooth has the same size and depth.
        const uint8_t* row = preview.data() + static_cast<size_t>(c.h - 1 - y) * dib.stride();
        for (int x = 0; x < c.w; ++x) {
          if (c.gray) {
            worst = std::max(worst, std::abs(row[x] - smooth.GrayAt(x, y)));
          } else {
            const omb_test::Rgb s = smooth.At(x, y);
            worst = std::max({worst, std::abs(row[3 * x + 2] - s.r), std::abs(row[3 * x + 1] - s.g),
                              std::abs(row[3 * x] - s.b)});
          }
        }
      }
      EXPECT_LE(worst, c.gray ? 4 : 10);  // colour: 2 x 2 chroma of a gradient
    }
  }
}

TEST(EncoderPreview, StoredDcValuesGiveFlatLevels) {
  // Four blocks whose stored DC is 16 at quality 1: sequential files hold
  // differences (levels 130, 132, 134, 136), progressive ones absolute DCs.
  PackedDib gray = GrayPattern(32, 8);
  TNim nim(gray.bmi(), nullptr, new TMemoryStream(), nullptr);
  for (bool progressive : {false, true}) {
    N::FillTables(nim, 1, 1);
    std::fill(N::coef_buffer(nim), N::coef_buffer(nim) + 4 * 64, int16_t{0});
    // With a multiplier of 1, a lone DC of 16 raises each sample by 16 / 8 = 2, giving 128 + 2 =
    // 130. Taken as differences, the four DCs add up to 16, 32, 48 and 64, hence the steps of 2
    // from block to block.
    for (int b = 0; b < 4; ++b) N::coef_buffer(nim)[64 * b] = 16;
    std::vector<uint8_t> target(gray.image_size());
    N::FillQuantizedImage(nim, target.data(), progressive);
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 8; ++y)
        ASSERT_EQ(target[y * 32 + x], progressive ? 130 : 130 + 2 * (x / 8)) << x << "," << y;
  }

  // Colour: the quarters of one MCU; zero chroma is 128, 0.5 above the
  // conversion's centre, which shows as +1 red and blue, -1 green.
  PackedDib color = ColorPattern(16, 16);
  TNim c(color.bmi(), nullptr, new TMemoryStream(), nullptr);
  N::FillTables(c, 1, 1);
  // One colour MCU is six blocks: four of luminance and one for each chroma component, which stay
  // zero here.
  std::fill(N::coef_buffer(c), N::coef_buffer(c) + 6 * 64, int16_t{0});
  for (int b = 0; b < 4; ++b) N::coef_buffer(c)[64 * b] = 16;
  std::vector<uint8_t> target(color.image_size());
  N::FillQuantizedImage(c, target.data(), false);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The luminance blocks run left to right, then down. The pixel at 8, 8 is in the fourth
      // block, whose DC sum of 64 gives 130 + 2 * 3 = 136.
      const int level = 130 + 2 * ((y / 8) * 2 + x / 8);
      // 16 pixels of 3 bytes make a stride of 48 without padding. Rows run bottom up and the bytes
      // are blue, green, red.
      const uint8_t* p = target.data() + (15 - y) * 48 + 3 * x;
      ASSERT_EQ(p[0], level + 1) << x << "," << y;
      ASSERT_EQ(p[1], level - 1) << x << "," << y;
      ASSERT_EQ(p[2], level + 1) << x << "," << y;
    }
  }
}

TEST(EncoderPreview, ChromaIsReplicatedOverPixelPairs) {
  PackedDib color = ColorPattern(16, 16);
  TNim c(color.bmi(), nullptr, new TMemoryStream(), nullptr);
  N::FillTables(c, 1, 1);
  std::fill(N::coef_buffer(c), N::coef_buffer(c) + 6 * 64, int16_t{0});
  N::chroma_coefs(c)[1] = 40;  // Cb, horizontal frequency 1
  std::vector<uint8_t> target(color.image_size());
  N::FillQuantizedImage(c, target.data(), false);
  std::vector<int> blues;
  for (int y = 0; y < 16; ++y) {
    const uint8_t* row = target.data() + (15 - y) * 48;
    for (int x = 0; x < 16; x += 2) {
      ASSERT_EQ(row[3 * x], row[3 * x + 3]) << x << "," << y;
      // Image row y + 1 is stored one line earlier, at 14 - y. Only even rows are compared with
      // the next, since a chroma sample covers rows 0 and 1, then 2 and 3.
      if (y % 2 == 0) {
        ASSERT_EQ(row[3 * x], target[(14 - y) * 48 + 3 * x]) << x << "," << y;
      }
      if (y == 0) blues.push_back(row[3 * x]);
    }
  }
  // A positive coefficient at horizontal frequency 1 is half a cosine falling from left to right.
  // At the left edge Cb rises by about 6.9, which adds about 12 to blue, and the right edge loses
  // as much. Luminance is flat, so the whole slope comes from chroma.
  EXPECT_GT(blues.front(), blues.back() + 10);
  EXPECT_TRUE(std::is_sorted(blues.rbegin(), blues.rend()));
}

TEST(EncoderPreview, RangeLimitTableHasItsTwoEntries) {
  PackedDib dib = ColorPattern(8, 8);
  TNim nim(dib.bmi(), nullptr, new TMemoryStream(), nullptr);
  const uint8_t* table = N::range_limit_tab(nim);
  // Both entries read one table. An x of 0 reads index 384, the same byte as sample(128), so this
  // entry includes the shift by 128. Negative values wrap to the upper end: -1 becomes 1023, index
  // 1407, which holds 127.
  auto transform = [table](int x) { return table[384 + (x & 1023)]; };
  auto sample = [table](int v) { return table[256 + v]; };
  EXPECT_EQ(transform(383), 255);
  EXPECT_EQ(transform(-200), 0);
  for (int x = -512; x < 512; ++x) ASSERT_EQ(transform(x), std::clamp(x + 128, 0, 255)) << x;
  // The range covers indexes 0 to 895: 256 zeros, the values 0 to 255, then 384 entries of 255.
  for (int v = -256; v < 640; ++v) ASSERT_EQ(sample(v), std::clamp(v, 0, 255)) << v;
}

// Every form of the inverse transform this processor can run gives the SSE2
// form's samples: blocks from DC alone to all 64 coefficients nonzero (both
// ways the SSE2 form sums the kernel inputs), small and extreme values, the
// tables of several qualities.
TEST(EncoderPreview, InverseDctFormsGiveTheSameSamples) {
  PackedDib gray = GrayPattern(8, 8);
  TNim nim(gray.bmi(), nullptr, new TMemoryStream(), nullptr);
#if defined(OMBJ_WITH_AVX2)
  // GTEST_SKIP returns from the test, so the AVX2 calls below are not reached on a processor
  // without them.
  if (!ombj::simd::HasAvx2()) GTEST_SKIP() << "no AVX2 here: the SSE2 form is the only one";
#else
  GTEST_SKIP() << "built without the AVX2 form";
#endif
  struct Form {
    const char* name;
    std::function<void(int16_t*, const int32_t*)> transform;
  };
  const Form forms[] = {
#if defined(OMBJ_WITH_AVX2)
      {"AVX2", ombj::idct::InverseDctAvx2},
#endif
      {"rev_dct", [&nim](int16_t* block, const int32_t* m) { N::rev_dct(nim, block, m); }},
  };
  struct PairForm {
    const char* name;
    std::function<void(int16_t*, int16_t*, const int32_t*)> transform;
  };
  const PairForm pairForms[] = {
#if defined(OMBJ_WITH_AVX2)
      {"AVX2 pair", ombj::idct::InverseDctPairAvx2},
#endif
      {"pair",
       [](int16_t* a, int16_t* b, const int32_t* m) { ombj::idct::InverseDctPair(a, b, ombj::idct::Split(m), m); }},
  };
  std::mt19937 rng(11);
  for (const int quality : {0, 40, 150, 255}) {
    N::FillTables(nim, quality, quality);
    for (int t = 0; t < 2; ++t) {
      const int32_t* multipliers = N::dequant_tbl(nim, t);
      // Each block is also transformed beside the one before it.
      int16_t previous[64] = {}, previousExpected[64];
      for (int n = 0; n < 3000; ++n) {
        // The count runs from 0 to 64. Positions are drawn at random and may repeat, so it is an
        // upper limit for how many end up nonzero.
        const int nonzero = n % 65;
        const int magnitude = n % 3 == 0 ? 2047 : n % 3 == 1 ? 40 : 3;
        int16_t block[64] = {};
        for (int i = 0; i < nonzero; ++i) {
          // Odd blocks put their first value at position 0, so blocks with a DC value stay common
          // even when few coefficients are set.
          const int p = i == 0 && n % 2 ? 0 : static_cast<int>(rng() % 64);
          block[p] = static_cast<int16_t>(static_cast<int>(rng() % (2 * magnitude + 1)) - magnitude);
        }
        // Every seventh block has its first positions overwritten with the extremes in alternating
        // sign. Block 259, for example, has a count of 64 and gets all 64 coefficients at plus or
        // minus 40.
        if (n % 7 == 0)
          for (int p = 0; p < nonzero; ++p) block[p] = static_cast<int16_t>(p % 2 ? magnitude : -magnitude);
        int16_t expected[64];
        std::memcpy(expected, block, sizeof block);
        // The transforms work in place, so each form gets its own copy and block keeps the
        // coefficients for the next one.
        ombj::idct::InverseDctSse2(expected, ombj::idct::Split(multipliers), multipliers);
        for (const Form& form : forms) {
          int16_t samples[64];
          std::memcpy(samples, block, sizeof block);
          form.transform(samples, multipliers);
          ASSERT_EQ(0, std::memcmp(samples, expected, sizeof samples))
              << form.name << " quality " << quality << " table " << t << " block " << n;
        }
        for (const PairForm& form : pairForms) {
          // The first block has no predecessor, and previousExpected is not filled until the end
          // of this round.
          if (n == 0) break;
          int16_t first[64], second[64];
          std::memcpy(first, previous, sizeof first);
          std::memcpy(second, block, sizeof second);
          form.transform(first, second, multipliers);
          ASSERT_EQ(0, std::memcmp(first, previousExpected, sizeof first))
              << form.name << " quality " << quality << " table " << t << " blocks " << n - 1 << ", " << n;
          ASSERT_EQ(0, std::memcmp(second, expected, sizeof second))
              << form.name << " quality " << quality << " table " << t << " blocks " << n - 1 << ", " << n;
        }
        // The coefficients are kept, not the samples, because the next round transforms this block
        // again as the first of a pair.
        std::memcpy(previous, block, sizeof block);
        std::memcpy(previousExpected, expected, sizeof expected);
      }
    }
  }
}

// The AVX2 colour output writes the SSE2 form's bytes and no others: every
// row count, samples over the whole 16-bit range (the range limit reads 10
// bits of them) and near the clamps, rows in both directions.
TEST(EncoderPreview, ColourOutputFormsWriteTheSamePixels) {
#if defined(OMBJ_WITH_AVX2)
  if (!ombj::simd::HasAvx2()) GTEST_SKIP() << "no AVX2 here: the SSE2 form is the only one";
  std::mt19937 rng(3);
  constexpr int kStride = 64, kRows = 16;
  for (int n = 0; n < 600; ++n) {
    int16_t samples[6][64];
    for (auto& block : samples)
      for (int16_t& s : block)
        s = static_cast<int16_t>(n % 2 ? static_cast<int>(rng() % 65536) - 32768 : static_cast<int>(rng() % 300) - 150);
    int16_t* blocks[6];
    for (int b = 0; b < 6; ++b) blocks[b] = samples[b];
    // Counts from 1 to 16 include the short MCUs at the bottom edge of an image.
    const int rows = 1 + n % kRows;
    const bool upward = n % 3 == 0;
    // Both buffers start with the same mark, so their comparison also covers the bytes neither
    // form should touch.
    std::vector<uint8_t> sse2(kStride * kRows, 0xA5), avx2(kStride * kRows, 0xA5);
    const ptrdiff_t step = upward ? -kStride : kStride;
    // With a negative step the output starts at the last row, byte 64 * 15 = 960, and moves
    // towards the front of the buffer.
    const size_t top = upward ? kStride * (kRows - 1) : 0;
    ombj::pixels::ColorMcuSse2(blocks, rows, sse2.data() + top, step);
    ombj::pixels::ColorMcuAvx2(blocks, rows, avx2.data() + top, step);
    ASSERT_EQ(sse2, avx2) << "case " << n << ", " << rows << " rows";
    // A row of the MCU is 16 pixels, 48 bytes. In the rows written the remaining 16 bytes of the
    // stride must keep the mark, and below them the whole row must.
    for (int r = 0; r < kRows; ++r)
      for (int x = r < rows ? 48 : 0; x < kStride; ++x)
        ASSERT_EQ(avx2[top + r * step + x], 0xA5) << "case " << n << ": row " << r << " byte " << x << " written";
  }
#else
  GTEST_SKIP() << "built without the AVX2 form";
#endif
}

// Blocks of random and of smooth samples, transformed exactly and quantized
// at several qualities: the inverse transform of the quantized block stays
// within 3 of the exact inverse DCT (T.81 A.3.3) of the dequantized
// coefficients, sample by sample, with a small mean error.
TEST(EncoderPreview, InverseDctTracksTheExactTransform) {
  PackedDib gray = GrayPattern(8, 8);
  TNim nim(gray.bmi(), nullptr, new TMemoryStream(), nullptr);
  std::mt19937 rng(5);
  // basis[a][f] = C(f) cos((2a + 1) f pi / 16) / 2
  double basis[8][8];
  for (int a = 0; a < 8; ++a)
    for (int f = 0; f < 8; ++f) basis[a][f] = (f == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * a + 1) * f * std::acos(-1.0) / 16) / 2;
  for (const int quality : {0, 20, 60, 150, 255}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    N::FillTables(nim, quality, quality);
    for (int t = 0; t < 2; ++t) {
      double errorSum = 0;
      int samples = 0;
      for (int n = 0; n < 600; ++n) {
        double x[8][8];
        // Three kinds of block in turn: noise, a smooth wave, and a flat ground with a few bright
        // dots.
        const int kind = n % 3;
        for (int r = 0; r < 8; ++r)
          for (int col = 0; col < 8; ++col)
            x[r][col] = kind == 0   ? static_cast<double>(rng() % 256) - 128
                        : kind == 1 ? 100.0 * std::sin(0.3 * r + 0.2 * col + 0.05 * n)
                                    : (static_cast<int>(rng() % 100) < 5 ? 127.0 : -20.0);
        int16_t block[64];
        double dequantized[8][8];
        for (int k = 0; k < 64; ++k) {
          // The block is in zigzag order while the basis needs row and column frequencies.
          // Position 1, for example, is v = 0, u = 1, the lowest horizontal frequency.
          const int v = ombj::kZigzagToNatural[k] / 8, u = ombj::kZigzagToNatural[k] % 8;
          double f = 0;
          for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col) f += x[r][col] * basis[r][v] * basis[col][u];
          const int q = N::quant_tbl(nim, t)[k];
          block[k] = static_cast<int16_t>(std::lround(f / q));
          // The reference is built from the rounded coefficients, so the loss from quantization is
          // not counted and only the arithmetic of the inverse transform is measured.
          dequantized[v][u] = static_cast<double>(block[k]) * q;
        }
        // The samples replace the coefficients in block, in row order and without the shift by
        // 128, which is why the dequantized values were kept apart.
        N::rev_dct(nim, block, N::dequant_tbl(nim, t));
        for (int r = 0; r < 8; ++r) {
          for (int col = 0; col < 8; ++col) {
            double exact = 0;
            for (int v = 0; v < 8; ++v)
              for (int u = 0; u < 8; ++u) exact += dequantized[v][u] * basis[r][v] * basis[col][u];
            const double error = block[r * 8 + col] - exact;
            ASSERT_LE(std::abs(error), 3.0) << "block " << n << " sample " << r << "," << col;
            errorSum += error;
            ++samples;
          }
        }
      }
      // The mean over 600 * 64 samples catches a steady bias in the rounding that would pass the
      // limit of 3 for single samples.
      EXPECT_LT(std::abs(errorSum / samples), 0.5) << "table " << t;
    }
  }
}

// Inverse-DCT outputs reach the pixels through the transform entry of the
// range-limit table, wrapping beyond -512..511 as its index does.
TEST(EncoderPreview, OutOfRangeSamplesGoThroughTheTransformEntry) {
  PackedDib gray = GrayPattern(8, 8);
  TNim nim(gray.bmi(), nullptr, new TMemoryStream(), nullptr);
  const uint8_t* table = N::range_limit_tab(nim);
  // The values lie around each turning point of the table. 511 gives 255, while 512 wraps to -512
  // and gives 0; -513 wraps to 511 and gives 255. 1000 wraps to -24 and gives 104.
  for (const int sample : {-1000, -600, -513, -512, -129, -128, 0, 127, 383, 511, 512, 600, 895, 896, 1000}) {
    SCOPED_TRACE("sample " + std::to_string(sample));
    N::FillTables(nim, 1, 1);  // DC multiplier 1: a DC of 8 s gives the flat sample s
    std::fill(N::coef_buffer(nim), N::coef_buffer(nim) + 64, int16_t{0});
    // The largest value, 8 * 1000 = 8000, still fits the 16-bit coefficient.
    N::coef_buffer(nim)[0] = static_cast<int16_t>(8 * sample);
    std::vector<uint8_t> target(gray.image_size());
    N::FillQuantizedImage(nim, target.data(), true);
    for (const uint8_t pixel : target) ASSERT_EQ(pixel, table[384 + (sample & 1023)]);
  }
}

}  // namespace
