// The sequential entropy coder against known answers: optimal tables from
// counts (tie rule, length limit), the codes derived from them, block
// coding with ZRL and EOB, the bit writer's stuffing, final flush and
// buffer boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoder/nim_internal.h"
#include "ombjplug/ombjplug.h"
#include "support/test_images.h"

namespace {

using N = TNimInternals;
using omb_test::PackedDib;

struct Code {
  int length;
  uint32_t bits;
};

// Codes of every symbol with a nonzero length, after fix_huff_tbl.
std::vector<std::pair<int, Code>> CodesOf(HUFF_TBL& table) {
  N::fix_huff_tbl(table);
  std::vector<std::pair<int, Code>> codes;
  for (int s = 0; s < 256; ++s)
    if (table.ehufsi[s]) codes.push_back({s, Code{table.ehufsi[s], table.ehufco[s]}});
  return codes;
}

HUFF_TBL TableFromCounts(const std::vector<int32_t>& counts) {
  int32_t freq[257] = {};
  std::copy(counts.begin(), counts.end(), freq);
  HUFF_TBL table{};
  N::jpeg_gen_optimal_table(table, freq);
  return table;
}

// True when no code is a prefix of another and none is all 1-bits.
void ExpectValidPrefixCode(const std::vector<std::pair<int, Code>>& codes) {
  double kraft = 0;
  for (const auto& [symbol, a] : codes) {
    ASSERT_GE(a.length, 1);
    ASSERT_LE(a.length, 16) << "symbol " << symbol;
    EXPECT_NE(a.bits, (1u << a.length) - 1) << "symbol " << symbol << " is all 1-bits";
    kraft += 1.0 / (1u << a.length);
    for (const auto& [other, b] : codes) {
      if (other == symbol || b.length < a.length) continue;
      EXPECT_NE(b.bits >> (b.length - a.length), a.bits) << "symbol " << symbol << " prefixes " << other;
    }
  }
  EXPECT_LT(kraft, 1.0);
}

TEST(EncoderHuffmanTable, TiesGoToTheLaterSymbol) {
  HUFF_TBL table = TableFromCounts({2, 1, 1});
  EXPECT_EQ(table.bits[1], 1);
  EXPECT_EQ(table.bits[2], 1);
  EXPECT_EQ(table.bits[3], 1);
  for (int k = 4; k <= 16; ++k) EXPECT_EQ(table.bits[k], 0);
  EXPECT_EQ(table.huffval[0], 0);
  EXPECT_EQ(table.huffval[1], 1);
  EXPECT_EQ(table.huffval[2], 2);
  const auto codes = CodesOf(table);
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0].second.length, 1);
  EXPECT_EQ(codes[0].second.bits, 0b0u);
  EXPECT_EQ(codes[1].second.length, 2);
  EXPECT_EQ(codes[1].second.bits, 0b10u);
  EXPECT_EQ(codes[2].second.length, 3);
  EXPECT_EQ(codes[2].second.bits, 0b110u);
}

TEST(EncoderHuffmanTable, OneSymbolGetsOneCodeOfLengthOne) {
  std::vector<int32_t> counts(201, 0);
  counts[200] = 57;
  HUFF_TBL table = TableFromCounts(counts);
  EXPECT_EQ(table.bits[1], 1);
  for (int k = 2; k <= 16; ++k) EXPECT_EQ(table.bits[k], 0);
  EXPECT_EQ(table.huffval[0], 200);
  const auto codes = CodesOf(table);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].first, 200);
  EXPECT_EQ(codes[0].second.length, 1);
  EXPECT_EQ(codes[0].second.bits, 0u);
}

// No symbol at all: an empty table, and nothing read outside the counts.
TEST(EncoderHuffmanTable, NoCountsGiveNoCodes) {
  HUFF_TBL table = TableFromCounts({});
  for (int k = 0; k <= 16; ++k) EXPECT_EQ(table.bits[k], 0) << "length " << k;
  EXPECT_TRUE(CodesOf(table).empty());
}

std::vector<int32_t> Fibonacci(int32_t a, int32_t b, int n) {
  std::vector<int32_t> counts;
  for (int i = 0; i < n; ++i) {
    counts.push_back(a);
    const int32_t next = a + b;
    a = b;
    b = next;
  }
  return counts;
}

TEST(EncoderHuffmanTable, SkewedCountsAreLimitedToSixteenBits) {
  struct Case {
    const char* name;
    std::vector<int32_t> counts;
    int longest;  // longest code in the table
  };
  // 1, 1, 2, 3, ... stays short because the reserved code point breaks the
  // skew; 1, 2, 3, 5, ... needs 20-bit codes before the limiting.
  const Case cases[] = {
      {"1, 1, 2, 3, ...", Fibonacci(1, 1, 20), 11},
      {"1, 2, 3, 5, ...", Fibonacci(1, 2, 20), 16},
      {"1, 2, 3, 5, ... over 30", Fibonacci(1, 2, 30), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HUFF_TBL table = TableFromCounts(c.counts);
    int longest = 0, codes = 0;
    for (int k = 1; k <= 16; ++k) {
      if (table.bits[k]) longest = k;
      codes += table.bits[k];
    }
    EXPECT_EQ(longest, c.longest);
    EXPECT_EQ(codes, static_cast<int>(c.counts.size()));
    ExpectValidPrefixCode(CodesOf(table));
  }
}

TEST(EncoderHuffmanTable, CodesLongerThanThirtyTwoBitsThrowTheBareInteger) {
  int32_t freq[257] = {};
  const auto counts = Fibonacci(1, 2, 36);
  std::copy(counts.begin(), counts.end(), freq);
  HUFF_TBL table{};
  try {
    N::jpeg_gen_optimal_table(table, freq);
    FAIL() << "no exception";
  } catch (int code) {
    EXPECT_EQ(code, 1020);
  }
}

// --- Block coding and the bit writer ----------------------------------------

// An encoder over a memory stream whose bytes the test can read.
struct CoderFixture {
  PackedDib dib = PackedDib::Gray(8, 8, [](int, int) { return uint8_t{128}; });
  TMemoryStream* stream = new TMemoryStream();
  std::unique_ptr<TNim> nim = std::make_unique<TNim>(dib.bmi(), nullptr, stream, nullptr);

  std::vector<uint8_t> Bytes() {
    N::flush_bytes(*nim);
    const auto* p = static_cast<const uint8_t*>(static_cast<void*>(*stream));
    return std::vector<uint8_t>(p, p + stream->GetSize());
  }
};

// Bits as a string of '0' and '1', packed into bytes padded with 1-bits
// and stuffed: what the writer must produce.
std::vector<uint8_t> Pack(std::string bits) {
  while (bits.size() % 8) bits += '1';
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    const uint8_t byte = static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
    out.push_back(byte);
    if (byte == 0xFF) out.push_back(0x00);
  }
  return out;
}

std::string BitsOf(uint32_t value, int length) {
  std::string s;
  for (int i = length - 1; i >= 0; --i) s += (value >> i) & 1 ? '1' : '0';
  return s;
}

TEST(EncoderBlockCoder, BlocksCodeAsDcRunsZrlAndEob) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int16_t>> coefficients;  // position, value
    // The symbols and additional bits expected, as (symbol, value) with
    // symbol -1 for the DC category.
    std::vector<std::pair<int, int>> ac;  // AC symbol, value (0 for EOB/ZRL)
    int dc;
  };
  const Case cases[] = {
      {"flat block", {{0, 5}}, {{0x00, 0}}, 5},
      {"zero difference", {}, {{0x00, 0}}, 0},
      {"last coefficient set", {{0, -3}, {63, 1}}, {{0xF0, 0}, {0xF0, 0}, {0xF0, 0}, {0xE1, 1}}, -3},
      {"twenty zeros then one", {{21, 1}}, {{0xF0, 0}, {0x41, 1}, {0x00, 0}}, 0},
      {"negative values", {{0, -1}, {1, -1}, {2, -3}, {3, 3}}, {{0x01, -1}, {0x02, -3}, {0x02, 3}, {0x00, 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoderFixture f;
    int16_t block[64] = {};
    for (const auto& [k, v] : c.coefficients) block[k] = v;
    std::fill(N::dc_count(*f.nim, 0), N::dc_count(*f.nim, 0) + 257, 0);
    std::fill(N::ac_count(*f.nim, 0), N::ac_count(*f.nim, 0) + 257, 0);
    N::htest_one_block(*f.nim, block, 0);
    // The statistics count exactly the expected symbols.
    int acSymbols = 0;
    for (int s = 0; s < 256; ++s) acSymbols += N::ac_count(*f.nim, 0)[s];
    EXPECT_EQ(acSymbols, static_cast<int>(c.ac.size()));
    HUFF_TBL& dc = N::dc_huff_tbl(*f.nim, 0);
    HUFF_TBL& ac = N::ac_huff_tbl(*f.nim, 0);
    N::jpeg_gen_optimal_table(dc, N::dc_count(*f.nim, 0));
    N::jpeg_gen_optimal_table(ac, N::ac_count(*f.nim, 0));
    N::fix_huff_tbl(dc);
    N::fix_huff_tbl(ac);

    auto category = [](int v) {
      int n = 0;
      for (int m = v < 0 ? -v : v; m; m >>= 1) ++n;
      return n;
    };
    auto extra = [&](int v) { return BitsOf(static_cast<uint32_t>(v < 0 ? v - 1 : v), category(v)); };
    std::string expected = BitsOf(dc.ehufco[category(c.dc)], dc.ehufsi[category(c.dc)]) + extra(c.dc);
    for (const auto& [symbol, value] : c.ac) {
      ASSERT_GT(ac.ehufsi[symbol], 0) << "symbol " << symbol << " has no code";
      expected += BitsOf(ac.ehufco[symbol], ac.ehufsi[symbol]);
      if (symbol != 0x00 && symbol != 0xF0) expected += extra(value);
    }
    N::ResetOutput(*f.nim);
    N::encode_one_block(*f.nim, block, 0);
    N::flush_bits(*f.nim);
    EXPECT_EQ(f.Bytes(), Pack(expected));
  }
}

TEST(EncoderBitWriter, StuffsEveryFfAndPadsTheLastByteWithOnes) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, int16_t>> writes;  // code, size
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"nothing pending", {}, {}},
      {"three pending bits", {{0b101, 3}}, {0xBF}},
      {"a full 0xFF byte", {{0xFF, 8}}, {0xFF, 0x00}},
      {"padding makes 0xFF", {{0b111, 3}}, {0xFF, 0x00}},
      {"sixteen bits at once", {{0x12FF, 16}, {0, 1}}, {0x12, 0xFF, 0x00, 0x7F}},
      {"only the low bits count", {{0xFFF0, 4}, {0x0F, 4}}, {0x0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoderFixture f;
    N::ResetOutput(*f.nim);
    for (const auto& [code, size] : c.writes) N::emit_bits(*f.nim, code, size);
    N::flush_bits(*f.nim);
    EXPECT_EQ(f.Bytes(), c.expected);
  }
}

// Keeps the bytes and the size of every Write call.
class RecordingStream : public TOmbrelStream {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
    writes.push_back(count);
    return count;
  }
  std::vector<uint8_t> bytes;
  std::vector<int32_t> writes;
};

// Long random code sequences, rich in 1-bits so that many bytes are 0xFF:
// the stream must get the bits packed and stuffed, in writes of exactly the
// buffer size (16000 bytes for a stream object) while bytes keep coming,
// whatever the stuffing does at the buffer's end.
TEST(EncoderBitWriter, LongOutputsLeaveInWholeBuffersAndStayStuffed) {
  for (const double ones : {0.5, 0.97, 1.0}) {
    SCOPED_TRACE("share of 1-bits " + std::to_string(ones));
    PackedDib dib = PackedDib::Gray(8, 8, [](int, int) { return uint8_t{128}; });
    auto* stream = new RecordingStream();
    auto nim = std::make_unique<TNim>(dib.bmi(), nullptr, stream, nullptr);
    N::ResetOutput(*nim);
    std::mt19937 rng(7);
    std::bernoulli_distribution bit(ones);
    std::string expected;
    while (expected.size() < 8 * 40000) {
      const int16_t size = static_cast<int16_t>(rng() % 17);
      uint16_t code = 0;
      for (int i = 0; i < size; ++i) code = static_cast<uint16_t>(code << 1 | (bit(rng) ? 1 : 0));
      N::emit_bits(*nim, static_cast<uint16_t>(code | (rng() & 0xFFFFu) << size), size);
      expected += BitsOf(code, size);
    }
    N::flush_bits(*nim);
    N::flush_bytes(*nim);
    EXPECT_EQ(stream->bytes, Pack(expected));
    ASSERT_GE(stream->writes.size(), 3u);
    for (size_t i = 0; i + 1 < stream->writes.size(); ++i) ASSERT_EQ(stream->writes[i], 16000) << "write " << i;
    EXPECT_LE(stream->writes.back(), 16000);
  }
}

// Random blocks coded one after the other against a plain model of T.81
// F.1.2 built from the same tables: long outputs that go through the
// writer's eight-byte path and its byte path, across buffer boundaries.
TEST(EncoderBlockCoder, RandomBlocksMatchAPlainModelOverManyBuffers) {
  for (const int zeroPercent : {97, 60, 0}) {
    SCOPED_TRACE("zeros " + std::to_string(zeroPercent) + "%");
    PackedDib dib = PackedDib::Gray(8, 8, [](int, int) { return uint8_t{128}; });
    auto* stream = new RecordingStream();
    auto nim = std::make_unique<TNim>(dib.bmi(), nullptr, stream, nullptr);
    std::mt19937 rng(11);
    std::vector<std::vector<int16_t>> blocks(4000, std::vector<int16_t>(64));
    for (auto& block : blocks) {
      for (int k = 0; k < 64; ++k) {
        if (static_cast<int>(rng() % 100) < zeroPercent) continue;
        const int limit = k == 0 ? 2047 : 1023;
        block[k] = static_cast<int16_t>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
      }
    }
    std::fill(N::dc_count(*nim, 0), N::dc_count(*nim, 0) + 257, 0);
    std::fill(N::ac_count(*nim, 0), N::ac_count(*nim, 0) + 257, 0);
    for (auto& block : blocks) N::htest_one_block(*nim, block.data(), 0);
    HUFF_TBL& dc = N::dc_huff_tbl(*nim, 0);
    HUFF_TBL& ac = N::ac_huff_tbl(*nim, 0);
    N::jpeg_gen_optimal_table(dc, N::dc_count(*nim, 0));
    N::jpeg_gen_optimal_table(ac, N::ac_count(*nim, 0));
    N::fix_huff_tbl(dc);
    N::fix_huff_tbl(ac);

    std::string expected;
    auto category = [](int v) {
      int n = 0;
      for (int m = v < 0 ? -v : v; m; m >>= 1) ++n;
      return n;
    };
    auto symbol = [&](const HUFF_TBL& t, int s) {
      ASSERT_GT(t.ehufsi[s], 0) << "symbol " << s << " has no code";
      expected += BitsOf(t.ehufco[s], t.ehufsi[s]);
    };
    auto extra = [&](int v) { expected += BitsOf(static_cast<uint32_t>(v < 0 ? v - 1 : v), category(v)); };
    for (const auto& block : blocks) {
      symbol(dc, category(block[0]));
      extra(block[0]);
      int run = 0;
      for (int k = 1; k < 64; ++k) {
        if (block[k] == 0) {
          ++run;
          continue;
        }
        for (; run > 15; run -= 16) symbol(ac, 0xF0);
        symbol(ac, run * 16 + category(block[k]));
        extra(block[k]);
        run = 0;
      }
      if (run > 0) symbol(ac, 0x00);
    }

    N::ResetOutput(*nim);
    for (auto& block : blocks) N::encode_one_block(*nim, block.data(), 0);
    N::flush_bits(*nim);
    N::flush_bytes(*nim);
    EXPECT_EQ(stream->bytes, Pack(expected));
    ASSERT_GE(stream->writes.size(), 2u);
    for (size_t i = 0; i + 1 < stream->writes.size(); ++i) ASSERT_EQ(stream->writes[i], 16000) << "write " << i;
  }
}

}  // namespace
