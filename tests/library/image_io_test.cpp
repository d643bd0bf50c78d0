// The buffered byte layer: buffer sizes, flushing, reading and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombjplug/streams.h"
#include "platform/platform.h"
#include "support/error_codes.h"
#include "support/test_images.h"

namespace {

using omb_test::LibraryErrorOf;

// Counts the calls that reach the stream.
class RecordingStream : public TOmbrelStream {
 public:
  // The requested size is logged before the refusal and room checks, so writes holds what the
  // caller asked for while data holds what was accepted.
  int32_t Write(const void* p, int32_t n) override {
    writes.push_back(n);
    if (refuse) return -1;
    // With room at 2, a 3-byte write stores 2 bytes, returns 2 and leaves room at 0, after which
    // further writes return 0.
    if (room >= 0 && n > room) n = room;  // a full disk takes what fits
    if (room >= 0) room -= n;
    data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return n;
  }
  int32_t Read(void* p, int32_t n) override {
    ++reads;
    if (failRead) return -1;
    // Once input is used up this yields 0, which stands for the end of the data and is distinct
    // from the -1 of failRead.
    int32_t m = std::min<int32_t>(n, static_cast<int32_t>(input.size() - readPos));
    std::copy(input.begin() + readPos, input.begin() + readPos + m, static_cast<uint8_t*>(p));
    readPos += m;
    return m;
  }
  std::vector<int32_t> writes;
  std::vector<uint8_t> data;
  std::vector<uint8_t> input;
  size_t readPos = 0;
  int reads = 0;
  bool refuse = false;
  bool failRead = false;
  int32_t room = -1;  // bytes the stream still takes; -1: unlimited
};

// Exposes the protected byte operations.
class ByteIO : public TImageIO {
 public:
  using TImageIO::TImageIO;
  using TImageIO::adjust_input_buffer;
  using TImageIO::flush_bytes;
  using TImageIO::GETC;
  using TImageIO::ioClose;
  using TImageIO::ioOpen;
  using TImageIO::PUTC;
  using TImageIO::ReadOK;
  uint16_t BufferSize() const { return bufSize; }
  bool HasInput() const { return inBuf != nullptr; }
  bool HasOutput() const { return outBuf != nullptr; }
  TOmbrelStream* Stream() const { return stream; }
};

TEST(ImageIO, BufferSizesDependOnHowTheStreamWasObtained) {
  // The ByteIO takes over a stream passed as a pointer and deletes it, unless delete mode is
  // switched off.
  ByteIO fromStream(new TMemoryStream);
  EXPECT_EQ(fromStream.BufferSize(), 16000);
  EXPECT_TRUE(fromStream.HasInput());
  EXPECT_TRUE(fromStream.HasOutput());

  const std::string path = omb_test::OutputPath("image_io_named.bin");
  // A file opened by name for writing gets the smaller buffer and no input buffer.
  ByteIO named(path.c_str(), TIOBase::omWrite);
  EXPECT_EQ(named.BufferSize(), 8000);
  EXPECT_FALSE(named.HasInput());
  EXPECT_TRUE(named.HasOutput());
}

TEST(ImageIO, PutcFlushesAFullBufferOnlyWhenTheNextByteComes) {
  const std::string path = omb_test::OutputPath("image_io_handle.bin");
  plat::FileHandle h = plat::FileCreate(path.c_str());
  ASSERT_NE(h, plat::kNoFile);
  {
    ByteIO io(reinterpret_cast<void*>(h), TIOBase::omWrite);
    // Exactly 8000 bytes fill the output buffer to its last place without a flush; byte 8001
    // forces the full buffer out before it is stored.
    for (int i = 0; i < 8000; ++i) io.PUTC(i);
    // Seeking 0 bytes from the end (origin 2) returns the file's length. It also leaves the
    // position at the end, so the next flush appends.
    EXPECT_EQ(plat::FileSeek(h, 0, 2), 0);  // nothing reached the file yet
    io.PUTC(1);
    EXPECT_EQ(plat::FileSeek(h, 0, 2), 8000);
    io.flush_bytes();
    EXPECT_EQ(plat::FileSeek(h, 0, 2), 8001);
  }
  plat::FileClose(h);  // the handle was borrowed
}

TEST(ImageIO, FlushWritesPendingBytesOnceAndNothingWhenEmpty) {
  auto* rec = new RecordingStream;
  ByteIO io(rec);
  io.flush_bytes();
  EXPECT_TRUE(rec->writes.empty());
  // PUTC keeps only the low byte of its int, so 0x1FF is stored as 0xFF.
  for (int c : {0x1FF, 0xD8, 0x00}) io.PUTC(c);
  io.flush_bytes();
  // The first flush emptied the buffer, so this one must not call the stream: writes keeps its
  // single entry of 3.
  io.flush_bytes();
  EXPECT_EQ(rec->writes, std::vector<int32_t>({3}));
  EXPECT_EQ(rec->data, std::vector<uint8_t>({0xFF, 0xD8, 0x00}));
}

TEST(ImageIO, RefusedWriteThrows1004AndWithoutStreamToo) {
  auto* rec = new RecordingStream;
  rec->refuse = true;
  ByteIO io(rec);
  // PUTC only stores the byte here, so the refusal cannot show before flush_bytes.
  io.PUTC(1);
  EXPECT_EQ(LibraryErrorOf([&] { io.flush_bytes(); }), 1004);
}

TEST(ImageIO, ShortWriteThrows1004) {
  // A stream that takes part of a flush (a full disk) leaves the file
  // incomplete: that is a failed write, not a written one.
  for (int32_t room : {0, 1, 2}) {
    auto* rec = new RecordingStream;
    rec->room = room;
    ByteIO io(rec);
    for (int i = 0; i < 3; ++i) io.PUTC(i);
    EXPECT_EQ(LibraryErrorOf([&] { io.flush_bytes(); }), 1004) << room;
  }
  // The boundary case: 3 bytes into a room of 3 is a complete write, and LibraryErrorOf gives 0
  // when nothing is thrown.
  auto* rec = new RecordingStream;
  rec->room = 3;
  ByteIO io(rec);
  for (int i = 0; i < 3; ++i) io.PUTC(i);
  EXPECT_EQ(LibraryErrorOf([&] { io.flush_bytes(); }), 0);
}

TEST(ImageIO, OpeningFailuresBecomeLibraryErrors) {
  const std::string missing = omb_test::OutputPath("missing-input.bin");
  const std::string badDir = omb_test::OutputPath("missing-folder") + "/out.bin";
  EXPECT_EQ(LibraryErrorOf([&] { ByteIO io(missing.c_str(), TIOBase::omRead); }), 1003);
  EXPECT_EQ(LibraryErrorOf([&] { ByteIO io(badDir.c_str(), TIOBase::omWrite); }), 1004);
}

TEST(ImageIO, NoStreamMeansWriteFailure) {
  auto* rec = new RecordingStream;
  ByteIO io(rec);
  // ioClose deletes the stream, so rec dangles from here on and must not be read.
  io.ioClose();
  EXPECT_EQ(io.Stream(), nullptr);
  // PUTC still works without a stream because it only fills the buffer; the loss is reported at
  // the flush.
  io.PUTC(7);
  EXPECT_EQ(LibraryErrorOf([&] { io.flush_bytes(); }), 1004);
}

TEST(ImageIO, IoCloseDeletesEvenWhenDeleteModeIsOff) {
  struct Tracked : RecordingStream {
    explicit Tracked(bool* d) : deleted(d) {}
    ~Tracked() override { *deleted = true; }
    // The flag lives outside the object because it is read after the stream has been destroyed.
    bool* deleted;
  };
  bool deleted = false;
  ByteIO io(new Tracked(&deleted));
  io.SetDeleteMode(false);
  io.ioClose();
  EXPECT_TRUE(deleted);

  bool kept = false;
  // With delete mode off, the destructor of the ByteIO leaves the stream alone, unlike ioClose
  // above, so the test has to delete it.
  auto* own = new Tracked(&kept);
  { ByteIO other(own); other.SetDeleteMode(false); }
  EXPECT_FALSE(kept);
  delete own;
}

TEST(ImageIO, GetcReadsThenReportsEndRepeatedly) {
  auto* rec = new RecordingStream;
  rec->input = {10, 20, 30};
  ByteIO io(rec);
  EXPECT_EQ(io.GETC(), 10);
  EXPECT_EQ(io.GETC(), 20);
  EXPECT_EQ(io.GETC(), 30);
  EXPECT_EQ(io.GETC(), -1);
  EXPECT_EQ(io.GETC(), -1);

  // A read that returns -1 is an error and throws 1000, while a read of 0 bytes makes GETC return
  // -1.
  auto* failing = new RecordingStream;
  failing->failRead = true;
  ByteIO bad(failing);
  EXPECT_EQ(LibraryErrorOf([&] { bad.GETC(); }), 1000);
}

TEST(ImageIO, ReadOkSpansARefillAndFailsWhenShort) {
  auto* rec = new RecordingStream;
  for (int i = 0; i < 20000; ++i) rec->input.push_back(static_cast<uint8_t>(i));
  ByteIO io(rec);
  EXPECT_EQ(io.GETC(), 0);  // fills 16000 bytes
  std::vector<uint8_t> dst(16500);
  // 15999 bytes are left in the buffer after the GETC, so a request for 16500 has to drain it,
  // refill and go on without a gap.
  ASSERT_TRUE(io.ReadOK(dst.data(), 16500));
  for (int i = 0; i < 16500; ++i) ASSERT_EQ(dst[i], static_cast<uint8_t>(i + 1)) << i;
  // One byte plus 16500 have been consumed, so the next one has index 16501, whose low byte is
  // 117.
  EXPECT_EQ(io.GETC(), static_cast<uint8_t>(16501));
  std::vector<uint8_t> rest(5000);
  EXPECT_FALSE(io.ReadOK(rest.data(), 5000));  // only 3498 bytes remain
}

TEST(ImageIO, AllocationFailureThrows1005AndReleasesTheStream) {
  struct Tracked : RecordingStream {
    explicit Tracked(bool* d) : deleted(d) {}
    ~Tracked() override { *deleted = true; }
    bool* deleted;
  };
  // With 0 the first allocation fails; with 1 the first succeeds and the second fails, which
  // covers a half-built object.
  for (int after : {0, 1}) {
    bool deleted = false;
    auto* s = new Tracked(&deleted);
    plat::testing::FailAllocationAfter(after);
    // The destructor of an object whose constructor throws does not run, so the stream has to be
    // released during construction itself.
    EXPECT_EQ(LibraryErrorOf([&] { ByteIO io(s); }), 1005) << after;
    // The failure setting outlasts the object, so it is switched off before anything else
    // allocates.
    plat::testing::FailAllocationAfter(-1);
    EXPECT_TRUE(deleted) << after;
  }
}

}  // namespace
