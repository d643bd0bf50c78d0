// Streams: memory-stream growth and modes, file streams, the buffer helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ombjplug/streams.h"
#include "platform/platform.h"
#include "support/error_codes.h"
#include "support/test_images.h"

namespace {

using omb_test::StreamErrorOf;

// Byte i is the low byte of i * 7 + seed. As 7 is odd, the pattern repeats only after 256 bytes,
// so data that is shifted or out of order does not compare equal.
std::vector<uint8_t> Bytes(int n, int seed = 0) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
  return v;
}

// A stream that accepts at most `limit` bytes per call, like a slow sink.
class TrickleStream : public TOmbrelStream {
 public:
  explicit TrickleStream(int32_t limit) : limit_(limit) {}
  int32_t Write(const void* p, int32_t n) override {
    // A larger request is cut to the limit and the smaller count returned, without an error; the
    // caller has to notice the short write.
    int32_t m = n < limit_ ? n : limit_;
    data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + m);
    return m;
  }
  std::vector<uint8_t> data;

 private:
  int32_t limit_;
};

// Capacity grows in whole steps of delta, 8192 by default. The first byte takes one step, and size
// 8193 takes a second, giving 16384.
TEST(MemoryStream, GrowsByDeltaRoundedWithMask) {
  TMemoryStream s;
  uint8_t b = 1;
  EXPECT_EQ(s.Write(&b, 1), 1);
  EXPECT_EQ(s.GetSize(), 1);
  EXPECT_EQ(s.Capacity(), 8192);
  auto more = Bytes(8192);
  EXPECT_EQ(s.Write(more.data(), 8192), 8192);
  EXPECT_EQ(s.GetSize(), 8193);
  EXPECT_EQ(s.Capacity(), 16384);

  // With a delta of 16, 17 bytes round up to (17 + 15) with the low four bits cleared, which is
  // 32.
  TMemoryStream small(0, TMemoryStream::kDefaultAllocFlags, 16);
  auto seventeen = Bytes(17);
  small.Write(seventeen.data(), 17);
  EXPECT_EQ(small.Capacity(), 32);
}

TEST(MemoryStream, NegativePositionReadsAndWritesNothing) {
  TMemoryStream s;
  auto data = Bytes(10);
  s.Write(data.data(), 10);
  // Seek accepts a negative position and returns it; Read and Write are what refuse to work there,
  // by returning 0 without touching buffer or size.
  EXPECT_EQ(s.Seek(-5, 0), -5);
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write(data.data(), 4), 0);
  EXPECT_EQ(s.GetSize(), 10);
  EXPECT_EQ(buf[0], 9);
}

TEST(MemoryStream, WriteBeyondSizeExtendsAndZeroFillsTheGap) {
  TMemoryStream s;
  auto data = Bytes(4, 1);
  s.Write(data.data(), 4);
  // Moving past the end does not change the size by itself. The write at 100 does, to 104, and
  // bytes 4 to 99 become the gap.
  s.SetPosition(100);
  s.Write(data.data(), 4);
  EXPECT_EQ(s.GetSize(), 104);
  s.SetPosition(0);
  std::vector<uint8_t> all(104);
  // The request is larger than the vector and relies on Read stopping at the stream's size of 104.
  EXPECT_EQ(s.Read(all.data(), 200), 104);
  EXPECT_EQ(all[50], 0);
  EXPECT_EQ(all[103], data[3]);
}

TEST(MemoryStream, SeekOriginsAndGetSizeKeepsPosition) {
  TMemoryStream s;
  auto data = Bytes(20);
  s.Write(data.data(), 20);
  // Origin 0 counts from the start, 1 from the current position and 2 from the end: 3, then 3 + 4
  // = 7, then 20 - 2 = 18.
  EXPECT_EQ(s.Seek(3, 0), 3);
  EXPECT_EQ(s.Seek(4, 1), 7);
  EXPECT_EQ(s.Seek(-2, 2), 18);
  EXPECT_EQ(s.Seek(100, 7), 18);  // unknown origin leaves the position
  EXPECT_EQ(s.GetSize(), 20);
  EXPECT_EQ(s.GetPosition(), 18);
}

TEST(MemoryStream, FlushKeepsTheBlockForReuse) {
  TMemoryStream s;
  auto data = Bytes(5000);
  s.Write(data.data(), 5000);
  // The conversion to void* gives the address of the stream's memory, which is compared below to
  // show that the block was not replaced.
  void* block = static_cast<void*>(s);
  s.Flush();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.Capacity(), 8192);
  plat::testing::FailAllocationAfter(0);  // any allocation now would fail
  // 5000 bytes fit in the 8192 kept by Flush, so this write needs no allocation.
  EXPECT_EQ(s.Write(data.data(), 5000), 5000);
  plat::testing::FailAllocationAfter(-1);
  EXPECT_EQ(static_cast<void*>(s), block);
}

TEST(MemoryStream, FixedStreamIsReadOnly) {
  void* block = plat::MemAllocLocked(plat::kMemMoveable, 6);
  std::memcpy(block, "abcdef", 6);
  {
    // msCopyBlock gives the stream memory of its own, so the source block is still the test's to
    // free afterwards.
    TMemoryStream s(block, TMemoryStream::msFixed | TMemoryStream::msCopyBlock);
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_EQ(s.Capacity(), 6);  // a copied fixed block gets exactly the source's size
    // Writing to a fixed stream returns 0 and does not throw.
    EXPECT_EQ(s.Write("xyz", 3), 0);
    EXPECT_EQ(s.GetSize(), 6);
    char out[6];
    EXPECT_EQ(s.Read(out, 6), 6);
    EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
  }
  plat::MemFreeLocked(block);
}

TEST(MemoryStream, CopiedBlockIsRoundedToDeltaAndStaysTheCallers) {
  void* block = plat::MemAllocLocked(plat::kMemMoveable, 100);
  std::memset(block, 0x5A, 100);
  {
    TMemoryStream s(block, TMemoryStream::msCopyBlock);
    // Size and capacity part ways here: the size is that of the source, 100, while the copy's
    // block is rounded up to one delta so that it can grow.
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.Capacity(), 8192);
    EXPECT_NE(static_cast<void*>(s), block);
  }
  EXPECT_EQ(static_cast<uint8_t*>(block)[99], 0x5A);  // still ours and intact
  plat::MemFreeLocked(block);
}

TEST(MemoryStream, KeepBlockShrinksToSizeAndLeavesTheBlockAllocated) {
  plat::MemHandle kept = nullptr;
  auto data = Bytes(300);
  {
    TMemoryStream s(TMemoryStream::msKeepBlock);
    s.Write(data.data(), 300);
    // The handle has to be fetched while the stream exists. It is kept in place of the address,
    // since shrinking a moveable block may move it.
    kept = plat::MemHandleOf(static_cast<void*>(s));
  }
  // The block outlives the stream, shrunk to its size and still locked once.
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(plat::MemSize(kept), 300u);
  auto* p = static_cast<uint8_t*>(plat::MemLock(kept));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 300), data);
  // Two unlocks are needed, one for the MemLock above and one for the lock the stream left behind,
  // before the block is freed.
  plat::MemUnlock(kept);
  plat::MemUnlock(kept);
  plat::MemFree(kept);
}

TEST(MemoryStream, AdoptsBlockAndNullBlockThrows) {
  // A null block is reported with 2002, the same code as a failed allocation.
  EXPECT_EQ(StreamErrorOf([] { TMemoryStream s(nullptr, 0); }), 2002);
  void* block = plat::MemAllocLocked(plat::kMemMoveable | plat::kMemZeroInit, 64);
  TMemoryStream s(block, 0);  // adopted: the stream frees it
  EXPECT_EQ(s.GetSize(), 64);
  // The same address shows that the block was taken over and not copied, so the test must not free
  // it.
  EXPECT_EQ(static_cast<void*>(s), block);
}

TEST(MemoryStream, FailedGrowthThrows2002AndKeepsOldContents) {
  TMemoryStream s;
  auto data = Bytes(100);
  s.Write(data.data(), 100);
  plat::testing::FailAllocationAfter(0);
  // This vector is built while the failure is armed, so the test depends on the switch affecting
  // plat allocations and not those of std::vector.
  auto big = Bytes(10000);
  // The write would end at 10100, beyond the 8192 already held, so the stream has to grow and
  // fails.
  EXPECT_EQ(StreamErrorOf([&] { s.Write(big.data(), 10000); }), 2002);
  plat::testing::FailAllocationAfter(-1);
  // Size and contents may change only after the growth succeeded, which is why the first 100 bytes
  // can still be read.
  EXPECT_EQ(s.GetSize(), 100);
  s.SetPosition(0);
  std::vector<uint8_t> back(100);
  EXPECT_EQ(s.Read(back.data(), 100), 100);
  EXPECT_EQ(back, data);
}

TEST(MemoryStream, GrowthPast32BitLimitThrowsInsteadOfWrapping) {
  TMemoryStream s;
  uint8_t b = 0;
  // One byte here needs 0x7FFFFFF1 bytes, which rounds up to 0x80000000 in steps of 8192, one more
  // than int32_t can hold. The sum must be checked before it is used as a capacity.
  s.SetPosition(0x7FFFFFF0);
  EXPECT_EQ(StreamErrorOf([&] { s.Write(&b, 1); }), 2002);
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(StreamBuffers, ZeroCountsNeverThrowAndShortTransfersDo) {
  // The base class transfers nothing, so any count above 0 comes out short: 2000 for reading and
  // 2001 for writing. A count of 0 is already complete, even with a null pointer.
  TOmbrelStream nothing;
  EXPECT_EQ(StreamErrorOf([&] { nothing.ReadBuffer(nullptr, 0); }), 0);
  EXPECT_EQ(StreamErrorOf([&] { nothing.WriteBuffer(nullptr, 0); }), 0);
  uint8_t b[4];
  EXPECT_EQ(StreamErrorOf([&] { nothing.ReadBuffer(b, 4); }), 2000);
  EXPECT_EQ(StreamErrorOf([&] { nothing.WriteBuffer(b, 4); }), 2001);
}

TEST(StreamBuffers, CopyFromZeroCopiesWholeSourceInPieces) {
  TMemoryStream source;
  auto data = Bytes(150000, 3);
  source.Write(data.data(), 150000);
  source.SetPosition(777);  // CopyFrom(…, 0) rewinds
  // The limit is far above the amount copied, so this sink takes each piece whole.
  TrickleStream sink(1 << 30);
  EXPECT_EQ(sink.CopyFrom(source, 0), 150000);
  EXPECT_EQ(sink.data, data);

  TrickleStream slow(1000);
  source.SetPosition(0);
  // The sink takes 1000 bytes of a larger piece, and the copy treats that as a failure; it does
  // not offer the rest again.
  EXPECT_EQ(StreamErrorOf([&] { slow.CopyFrom(source, 5000); }), 2001);
}

TEST(FileStream, CreateWriteReopenRead) {
  const std::string path = omb_test::OutputPath("file_stream.bin");
  auto data = Bytes(1000, 5);
  {
    // The inner scope closes the file before LoadFromFile opens it again.
    TFileStream out(path.c_str(), TFileStream::kCreate);
    out.WriteBuffer(data.data(), 1000);
    EXPECT_EQ(out.GetSize(), 1000);
  }
  TMemoryStream loaded;
  loaded.LoadFromFile(path.c_str());
  EXPECT_EQ(loaded.GetSize(), 1000);
  std::vector<uint8_t> back(1000);
  // The position is set explicitly, so the check does not depend on where loading leaves it.
  loaded.SetPosition(0);
  loaded.ReadBuffer(back.data(), 1000);
  EXPECT_EQ(back, data);

  const std::string copy = omb_test::OutputPath("file_stream_copy.bin");
  loaded.SaveToFile(copy.c_str());
  EXPECT_EQ(omb_test::ReadFileBytes(copy), data);
}

TEST(FileStream, OpenAndCreateFailuresHaveTheirCodes) {
  const std::string missing = omb_test::OutputPath("no-such-file.bin");
  const std::string badDir = omb_test::OutputPath("no-such-folder") + "/x.bin";
  EXPECT_EQ(StreamErrorOf([&] { TFileStream f(missing.c_str(), TFileStream::kRead); }), 2003);
  EXPECT_EQ(StreamErrorOf([&] { TFileStream f(badDir.c_str(), TFileStream::kCreate); }), 2004);
  TMemoryStream m;
  // LoadFromFile passes on the open error of the file stream unchanged.
  EXPECT_EQ(StreamErrorOf([&] { m.LoadFromFile(missing.c_str()); }), 2003);
}

TEST(FileStream, BorrowedHandleStaysOpen) {
  const std::string path = omb_test::OutputPath("borrowed.bin");
  plat::FileHandle h = plat::FileCreate(path.c_str());
  ASSERT_NE(h, plat::kNoFile);
  {
    // A stream made from a handle borrows it, so its destructor leaves the file open and the
    // position behind "abc", where "def" follows.
    TFileStream wrapped(reinterpret_cast<void*>(h));
    wrapped.WriteBuffer("abc", 3);
  }
  EXPECT_EQ(plat::FileWrite(h, "def", 3), 3);  // still open
  plat::FileClose(h);
  auto bytes = omb_test::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");

  // A stream around the handle -1 can be built, and its operations return 0 without throwing.
  TFileStream none(reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
  uint8_t b;
  EXPECT_EQ(none.Read(&b, 1), 0);
  EXPECT_EQ(none.Write(&b, 1), 0);
  EXPECT_EQ(none.Seek(0, 2), 0);
}

}  // namespace
