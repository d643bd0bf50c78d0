// The band symbol stores: how many chunks a band's symbols take, which is
// how often the shared allocation lock is taken while bands are counted;
// and the bands they belong to.
#include <gtest/gtest.h>

#include <string>

#include "encoder/bands.h"
#include "encoder/symbol_store.h"
#include "platform/platform.h"

namespace {

// Chunks in a store after `mcus` MCUs of `bytesPerMcu` stored bytes each.
int ChunksAfter(int32_t chunkBytes, int mcus, int bytesPerMcu) {
  ombj::BandStores stores(1, [](int) { return int64_t{0}; });
  stores[0].chunkBytes = chunkBytes;
  ombj::SymbolStore& store = stores[0];
  {
    ombj::SymbolWriter writer(store);
    for (int m = 0; m < mcus; ++m) {
      writer.ReserveMcu();
      // Two-byte symbols: a run/size byte and a byte of additional bits.
      for (int s = 0; s < bytesPerMcu / 2; ++s) writer.Put(0x01, 1, 1);
    }
  }
  store.Close();
  int chunks = 0;
  for (const ombj::SymbolChunk* c = store.first; c; c = c->next) {
    EXPECT_EQ(c->capacity, chunkBytes);
    ++chunks;
  }
  return chunks;
}

TEST(SymbolStore, AWideBandTakesFewChunks) {
  // Four MCU rows of a 4000-pixel-wide colour image: 250 MCUs of six
  // blocks a row, about 10 stored bytes a block.
  const int64_t blocks = 4 * 250 * 6;
  const int32_t chunkBytes = ombj::SymbolStore::ChunkBytesFor(blocks);
  const int chunks = ChunksAfter(chunkBytes, 4 * 250, 60);
  EXPECT_LE(chunks, 1 + blocks * 10 / (blocks * 8)) << "chunks of " << chunkBytes << " bytes";
}

TEST(SymbolStore, ASmallBandKeepsSmallChunks) {
  // A band's last chunk is partly unused: a small band's chunks stay at
  // the smallest size, and no size exceeds the largest.
  EXPECT_EQ(ombj::SymbolStore::ChunkBytesFor(1), ombj::SymbolStore::kChunkBytes);
  EXPECT_EQ(ombj::SymbolStore::ChunkBytesFor(4 * 40 * 6), ombj::SymbolStore::kChunkBytes);
  EXPECT_EQ(ombj::SymbolStore::ChunkBytesFor(int64_t{1} << 40), ombj::SymbolStore::kMaxChunkBytes);
  const uint64_t live = plat::testing::LiveBlockBytes();
  EXPECT_EQ(ChunksAfter(ombj::SymbolStore::ChunkBytesFor(4 * 40 * 6), 4 * 40, 60), 1);
  EXPECT_EQ(plat::testing::LiveBlockBytes(), live) << "the stores give every chunk back";
}

// The bands cover the rows in order without a gap; a large image's last
// rows are bands of one row (the threads then finish within a row of each
// other), the rows before them bands of kBandMcuRows; the same cut in MCUs
// as in MCU rows.
TEST(SymbolBands, ATallImageEndsInSingleRows) {
  // Rows of 1,500 blocks (4,000 colour pixels), or of 150 (1,200 gray
  // pixels: 100 rows are too few blocks in all for finer bands).
  const struct {
    int64_t rows, blocksPerRow;
    int fineRows;
  } cases[] = {{1, 1500, 0},  {5, 1500, 0},   {95, 1500, 0},  {96, 1500, 24}, {188, 1500, 24},
               {190, 1500, 22}, {257, 1500, 21}, {513, 1500, 21}, {100, 150, 0},  {219, 150, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows of " + std::to_string(c.blocksPerRow) + " blocks");
    const ombj::BandGrid rows = ombj::SymbolBands(c.rows, 1, c.blocksPerRow);
    const ombj::BandGrid mcus = ombj::SymbolBands(c.rows, 250, c.blocksPerRow);
    ASSERT_EQ(rows.count(), mcus.count());
    int64_t at = 0;
    int single = 0;
    for (int b = 0; b < rows.count(); ++b) {
      EXPECT_EQ(rows.First(b), at);
      const int64_t height = rows.End(b) - rows.First(b);
      const bool inTail = b >= rows.count() - c.fineRows;
      if (inTail) {
        EXPECT_EQ(height, 1);
      } else if (b + 1 < rows.count()) {
        EXPECT_EQ(height, ombj::kBandMcuRows);
      }
      single += height == 1;
      EXPECT_EQ(mcus.First(b), 250 * rows.First(b));
      EXPECT_EQ(mcus.End(b), 250 * rows.End(b));
      at = rows.End(b);
    }
    EXPECT_EQ(at, c.rows);
    EXPECT_GE(single, c.fineRows);
  }
}

}  // namespace
