// The test host itself, since the shell's tests and the later runs rely on
// it: descriptor files, image files, what advanceState delivers for each
// kind and the property suite (displayPixels: host_display_test.cpp).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_store.h"
#include "host_image.h"
#include "host_session.h"
#include "shell_test_support.h"
#include "support/test_images.h"

namespace {

using host::FourCC;
using testhost::DescriptorItem;
using testhost::DescriptorItems;
using testhost::HostOptions;
using testhost::HostSession;

// The awkward value holds a quote, a backslash, a line break, a control byte and one beyond ASCII,
// all of which the text form must bring back unchanged. Zero padding is written as a size:
// "_thumbnail" with 190 zeroes after it becomes the ten characters and size 200.
TEST(TestHostDescriptors, TextFormRoundTrips) {
  std::vector<uint8_t> awkward = {'a', '"', '\\', '\n', 0x01, 0xE9, 'z'};
  std::vector<uint8_t> padded(200, 0);
  std::memcpy(padded.data(), "_thumbnail", 10);
  const DescriptorItems items = {
      DescriptorItem::MakeInteger(FourCC("Lmnc"), -70000),
      DescriptorItem::MakeBoolean(FourCC("Tmb "), 1),
      DescriptorItem::MakeText(FourCC("Texp"), padded),
      DescriptorItem::MakeText(FourCC("Fpin"), awkward),
      DescriptorItem::MakeText(FourCC("Empt"), {}),
  };
  std::string text = testhost::DescriptorToText(items);
  EXPECT_NE(text.find("'Texp' TEXT \"_thumbnail\" size 200"), std::string::npos) << text;
  EXPECT_NE(text.find("'Tmb ' bool 1"), std::string::npos) << text;

  DescriptorItems parsed;
  std::string error;
  ASSERT_TRUE(testhost::DescriptorFromText(text, &parsed, &error)) << error;
  ASSERT_EQ(parsed.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(parsed[i].key, items[i].key);
    EXPECT_EQ(parsed[i].type, items[i].type);
    EXPECT_EQ(parsed[i].value, items[i].value);
  }

  std::vector<uint8_t> encoded = testhost::EncodeDescriptor(items);
  ASSERT_TRUE(testhost::DecodeDescriptor(encoded.data(), encoded.size(), &parsed));
  // parsed still held the items from the text form, so the equal count also shows that decoding
  // replaces what was there.
  EXPECT_EQ(parsed.size(), items.size());
  EXPECT_FALSE(testhost::DecodeDescriptor(encoded.data(), encoded.size() - 1, &parsed));
}

TEST(TestHostDescriptors, MalformedFilesNameTheLine) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"'Lmnc' long 5\nLmnc long 5\n", "line 2"},
      {"'Lmnc' long five\n", "line 1"},
      {"# comment\n\n'Texp' TEXT \"open\n", "line 3"},
      {"'Texp' TEXT \"abc\" size 2\n", "line 1"},
      {"'Prgr' bool 256\n", "line 1"},
      {"'Prgr' doub 1\n", "line 1"},
      {"'Prgr' bool 1 extra\n", "line 1"},
  };
  for (const auto& test : cases) {
    DescriptorItems items;
    std::string error;
    EXPECT_FALSE(testhost::DescriptorFromText(test.text, &items, &error)) << test.text;
    EXPECT_EQ(error.compare(0, std::strlen(test.line), test.line), 0) << error;
  }
}

// Binary mode matters: in text mode Windows would write each byte 10 as two bytes and shift the
// pixel data. The stream closes on return, so the file can be loaded straight away.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Puts the 14-byte file header in front of a packed DIB, which holds its 40-byte info header, the
// palette and the pixels in one block. paletteEntries has to match the DIB, as the pixel offset
// follows from it: 54 without a palette, 14 + 40 + 1024 = 1078 with 256 entries.
std::vector<uint8_t> BmpFile(omb_test::PackedDib& dib, int paletteEntries) {
  size_t dibBytes = 40 + 4 * static_cast<size_t>(paletteEntries) + dib.image_size();
  std::vector<uint8_t> file(14);
  uint32_t size = static_cast<uint32_t>(14 + dibBytes);
  uint32_t offset = 14 + 40 + 4 * paletteEntries;
  file[0] = 'B';
  file[1] = 'M';
  std::memcpy(&file[2], &size, 4);
  std::memcpy(&file[10], &offset, 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(dib.header());
  file.insert(file.end(), bytes, bytes + dibBytes);
  return file;
}

// Seven pixels make rows of 21 or 7 bytes, neither a multiple of four, so the BMP files have row
// padding while the PPM and PGM files have none.
constexpr int kWidth = 7;
constexpr int kHeight = 5;

omb_test::Rgb Pixel(int x, int y) { return omb_test::PatternPixel(x, y, kWidth, kHeight); }

TEST(TestHostImages, ReadsBmpPpmAndPgm) {
  omb_test::PackedDib color = omb_test::PackedDib::Color(kWidth, kHeight, Pixel);
  omb_test::PackedDib gray =
      omb_test::PackedDib::Gray(kWidth, kHeight, [](int x, int y) { return Pixel(x, y).g; });
  std::vector<RGBQUAD> tints(256);
  for (int i = 0; i < 256; ++i) {
    tints[i] = RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), static_cast<BYTE>(i), 0};
  }
  omb_test::PackedDib indexed = omb_test::PackedDib::Gray(
      kWidth, kHeight, [](int x, int y) { return static_cast<uint8_t>(x * 30 + y); }, &tints);

  std::string ppm = "P6\n# made by the test\n" + std::to_string(kWidth) + " " +
                    std::to_string(kHeight) + "\n255\n";
  std::string pgm = "P5 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  std::vector<uint8_t> ppmBytes(ppm.begin(), ppm.end()), pgmBytes(pgm.begin(), pgm.end());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      omb_test::Rgb p = Pixel(x, y);
      ppmBytes.insert(ppmBytes.end(), {p.r, p.g, p.b});
      pgmBytes.push_back(p.g);
    }
  }

  const std::string colorPath = omb_test::OutputPath("testhost_color.bmp");
  const std::string grayPath = omb_test::OutputPath("testhost_gray.bmp");
  const std::string indexedPath = omb_test::OutputPath("testhost_indexed.bmp");
  const std::string ppmPath = omb_test::OutputPath("testhost.ppm");
  const std::string pgmPath = omb_test::OutputPath("testhost.pgm");
  WriteFile(colorPath, BmpFile(color, 0));
  WriteFile(grayPath, BmpFile(gray, 256));
  WriteFile(indexedPath, BmpFile(indexed, 256));
  WriteFile(ppmPath, ppmBytes);
  WriteFile(pgmPath, pgmBytes);

  const struct {
    std::string path;
    int16_t mode;
  } files[] = {{colorPath, host::kModeRGBColor},   {ppmPath, host::kModeRGBColor},
               {grayPath, host::kModeGrayScale},   {pgmPath, host::kModeGrayScale},
               {indexedPath, host::kModeIndexedColor}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    image_reader::LoadedImage loaded;
    std::string error;
    ASSERT_TRUE(image_reader::LoadImageFile(file.path, &loaded, &error)) << error;
    ASSERT_EQ(loaded.width, kWidth);
    ASSERT_EQ(loaded.height, kHeight);
    EXPECT_EQ(testhost::NaturalMode(loaded), file.mode);
    testhost::HostImage image = testhost::ConvertImage(loaded, file.mode);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        omb_test::Rgb p = Pixel(x, y);
        if (file.mode == host::kModeRGBColor) {
          ASSERT_EQ(image.Sample(x, y, 0), p.r) << x << "," << y;
          ASSERT_EQ(image.Sample(x, y, 1), p.g);
          ASSERT_EQ(image.Sample(x, y, 2), p.b);
        } else if (file.mode == host::kModeGrayScale) {
          ASSERT_EQ(image.Sample(x, y, 0), p.g) << x << "," << y;
        } else {
          ASSERT_EQ(image.Sample(x, y, 0), x * 30 + y) << x << "," << y;
          EXPECT_EQ(image.palette[x * 30 + y].rgbRed, x * 30 + y);
        }
      }
    }
  }

  image_reader::LoadedImage loaded;
  std::string error;
  WriteFile(ppmPath, std::vector<uint8_t>(ppmBytes.begin(), ppmBytes.end() - 1));
  EXPECT_FALSE(image_reader::LoadImageFile(ppmPath, &loaded, &error));
}

// Owns a host session with its document loaded, and with a module if one is named. log_ comes
// before session_ so that it outlives the session it is handed to.
class Session {
 public:
  explicit Session(HostOptions options = HostOptions(), const char* module = nullptr) {
    options.hostWindow = false;
    session_ = std::make_unique<HostSession>(options, log_);
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(session_->LoadDocument(&error)) << error;
    if (module) {
      EXPECT_TRUE(session_->LoadModule(shell_test::BinPath(module), &error)) << error;
    }
  }
  HostSession* operator->() { return session_.get(); }
  std::string log() const { return log_.str(); }

 private:
  std::ostringstream log_;
  std::unique_ptr<HostSession> session_;
};

TEST(TestHostAdvanceState, ExportDeliversTheRequestedRectangleAndPlanes) {
  Session session;  // the built-in 6 x 5 pattern, RGB
  const testhost::HostImage& image = session->image();
  host::ExportRecord& record = session->exportRecord();
  // The order is top, left, bottom, right with the last two exclusive: rows 1 to 3 and columns 2
  // to 5. Planes 1 and 2 then come interleaved, two bytes a pixel.
  record.theRect = host::Rect{1, 2, 4, 6};
  record.loPlane = 1;
  record.hiPlane = 2;
  ASSERT_EQ(record.advanceState(), 0);
  ASSERT_NE(record.data, nullptr);
  EXPECT_EQ(record.rowBytes, 4 * 2 + 3);  // three padding bytes by default
  const auto* data = static_cast<const uint8_t*>(record.data);
  for (int y = 1; y < 4; ++y) {
    const uint8_t* row = data + (y - 1) * record.rowBytes;
    for (int x = 2; x < 6; ++x) {
      EXPECT_EQ(row[(x - 2) * 2], image.Sample(x, y, 1));
      EXPECT_EQ(row[(x - 2) * 2 + 1], image.Sample(x, y, 2));
    }
    // The pixels take 4 * 2 = 8 bytes, which makes byte 8 the first of the padding. A module that
    // ignores rowBytes would pick it up as a sample.
    EXPECT_EQ(row[8], 0xCD) << "padding";
  }

  record.theRect = host::Rect{0, 0, 6, 6};  // one row too many
  // A refused request also clears data, so the buffer of the call before cannot be taken for the
  // answer.
  EXPECT_EQ(record.advanceState(), -50);
  EXPECT_EQ(record.data, nullptr);
  record.theRect = host::Rect{0, 0, 5, 6};
  record.hiPlane = 3;
  EXPECT_EQ(record.advanceState(), -50);
  // An empty rectangle is no error: it succeeds and leaves data null.
  record.theRect = host::Rect{0, 0, 0, 0};
  EXPECT_EQ(record.advanceState(), 0);
  EXPECT_EQ(record.data, nullptr);
}

TEST(TestHostAdvanceState, ChosenErrorIsReturned) {
  HostOptions options;
  options.advanceError = -1234;
  Session session(options);
  host::ExportRecord& record = session->exportRecord();
  record.theRect = host::Rect{0, 0, 5, 6};
  record.hiPlane = 2;
  EXPECT_EQ(record.advanceState(), -1234);
}

TEST(TestHostAdvanceState, GrayscaleDocumentHasOnePlane) {
  HostOptions options;
  options.mode = host::kModeGrayScale;
  Session session(options);
  host::ExportRecord& record = session->exportRecord();
  EXPECT_EQ(record.imageMode, host::kModeGrayScale);
  record.theRect = host::Rect{0, 0, 5, 6};
  // A single plane has number 0, so asking up to plane 1 is out of range. With hiPlane 0 a row is
  // 6 bytes and 3 of padding.
  record.hiPlane = 1;
  EXPECT_EQ(record.advanceState(), -50);
  record.hiPlane = 0;
  ASSERT_EQ(record.advanceState(), 0);
  EXPECT_EQ(record.rowBytes, 6 + 3);
}

TEST(TestHostAdvanceState, FilterDeliversInDataAndNotesOutputRequests) {
  Session session(HostOptions(), "OmbJPEGf.8bf");
  host::FilterRecord& record = session->filterRecord();
  record.inRect = host::Rect{0, 0, 5, 6};
  record.inHiPlane = 2;
  ASSERT_EQ(record.advanceState(), 0);
  ASSERT_NE(record.inData, nullptr);
  // Three planes interleaved: 4 rows down and 5 pixels of 3 bytes along is the last pixel of the 6
  // x 5 document, where plane 0 comes first.
  EXPECT_EQ(static_cast<const uint8_t*>(record.inData)[record.inRowBytes * 4 + 3 * 5],
            session->image().Sample(5, 4, 0));
  EXPECT_EQ(session->documentWriteRequests(), 0);
  // A nonempty outRect is counted as a request to write to the document; the input-only call
  // before it is not.
  record.outRect = host::Rect{0, 0, 1, 1};
  record.advanceState();
  EXPECT_EQ(session->documentWriteRequests(), 1);
}

// Here the buffer belongs to the caller, and the host places samples in it by colBytes, rowBytes
// and planeMap. The map 2, 1, 0 turns red, green, blue into the blue, green, red order of a DIB.
TEST(TestHostAdvanceState, FormatFillsTheModulesBufferThroughThePlaneMap) {
  Session session(HostOptions(), "OmbJPEGi.8bi");
  host::FormatRecord& record = session->formatRecord();
  const int stride = 20;  // a DIB row of 6 pixels, padded
  // A row uses 6 * 3 = 18 of its 20 bytes. The filler shows whether the host writes into the other
  // two.
  std::vector<uint8_t> buffer(stride * 5, 0xEE);
  record.data = buffer.data();
  record.theRect = host::Rect{0, 0, 5, 6};
  record.loPlane = 0;
  record.hiPlane = 2;
  record.colBytes = 3;
  record.rowBytes = stride;
  record.planeBytes = 1;
  record.planeMap[0] = 2;
  record.planeMap[1] = 1;
  record.planeMap[2] = 0;
  ASSERT_EQ(record.advanceState(), 0);
  const testhost::HostImage& image = session->image();
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const uint8_t* pixel = &buffer[y * stride + 3 * x];
      ASSERT_EQ(pixel[0], image.Sample(x, y, 2)) << "blue first";
      ASSERT_EQ(pixel[1], image.Sample(x, y, 1));
      ASSERT_EQ(pixel[2], image.Sample(x, y, 0));
    }
    EXPECT_EQ(buffer[y * stride + 18], 0xEE) << "the row's padding stays";
  }
  // The document's planes are 0 to 2, so a map entry of 3 is refused.
  record.planeMap[0] = 3;
  EXPECT_EQ(record.advanceState(), -50);
}

TEST(TestHostSuites, TitlePropertyIsATextHandleWithoutTerminator) {
  HostOptions options;
  options.title = "photo.psd";
  Session session(options);
  host::PropertyProcs* properties = session->filterRecord().propertyProcs;
  ASSERT_NE(properties, nullptr);
  // A property comes back as a number or as a handle; the title uses the handle, and its length is
  // that of the text, 9 bytes here.
  intptr_t simple = 0;
  host::Handle title = nullptr;
  ASSERT_EQ(properties->getPropertyProc(host::kPropertySuiteHost, host::kPropertyTitle, 0,
                                        &simple, &title),
            0);
  std::vector<uint8_t> bytes = session->HandleBytes(title);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "photo.psd");
  EXPECT_NE(properties->getPropertyProc(host::kPropertySuiteHost, FourCC("abcd"), 0, &simple,
                                        &title),
            0);

  HostOptions without;
  without.propertySuite = false;
  Session bare(without);
  EXPECT_EQ(bare->filterRecord().propertyProcs, nullptr);
}

TEST(TestHostSuites, HandleSuiteCountsWhatIsLeftAndRefusesStrangers) {
  Session session;
  host::HandleProcs& procs = session->handleProcs();
  host::Handle handle = procs.newProc(10);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(procs.getSizeProc(handle), 10);
  EXPECT_EQ(procs.setSizeProc(handle, 4000), 0);
  EXPECT_EQ(procs.getSizeProc(handle), 4000);
  auto* bytes = static_cast<uint8_t*>(procs.lockProc(handle));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[3999], 0);
  procs.unlockProc(handle);
  EXPECT_EQ(session->liveHandles(), 1);
  procs.disposeProc(handle);
  EXPECT_EQ(session->liveHandles(), 0);
  // A second disposal is counted and leaves the number of live handles alone. Tests that expect
  // badDisposals() to be 0 rely on this count.
  procs.disposeProc(handle);
  EXPECT_EQ(session->badDisposals(), 1);
}

}  // namespace

namespace {

TEST(TestHostCommandLine, ReplaysADescriptorFileAndRecordsOnlyWhatTheModuleRecorded) {
  const std::string replay = omb_test::OutputPath("testhost_replay.txt");
  const std::string record = omb_test::OutputPath("testhost_record.txt");
  WriteFile(replay, {'\'', 'L', 'm', 'n', 'c', '\'', ' ', 'l', 'o', 'n', 'g', ' ', '7', '\n'});
  shell_test::HostRun run = shell_test::RunTestHost(
      "ombtesthost.exe", {"OmbJPEGe.8be", "--no-window", "--replay", replay, "--play", "2",
                          "--record", record, "--call", "4,3"});
  EXPECT_EQ(run.exitCode, 0u) << run.Output();
  std::vector<std::string> replayed = run.LinesStartingWith("replay ");
  ASSERT_EQ(replayed.size(), 1u) << run.Output();
  EXPECT_EQ(shell_test::Field(replayed[0], "keys"), "1");
  EXPECT_EQ(shell_test::Field(replayed[0], "playInfo"), "2");
  // These selectors neither read nor record: the played descriptor stays
  // and is no recording.
  EXPECT_EQ(run.LinesStartingWith("record keys=0").size(), 1u) << run.Output();
  // With nothing recorded, no record file is written, even though --record names one.
  EXPECT_EQ(GetFileAttributesA(record.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Status 2 is for input the host cannot use, in contrast to status 1 for a call that fails. The
// empty command is left with --no-window and thus names no module.
TEST(TestHostCommandLine, ReportsBadInputWithStatus2) {
  const std::string replay = omb_test::OutputPath("testhost_bad_replay.txt");
  WriteFile(replay, {'L', 'm', 'n', 'c', '\n'});
  const std::vector<std::vector<std::string>> commands = {
      {"OmbJPEGe.8be", "--replay", replay},
      {"OmbJPEGe.8be", "--mode", "purple"},
      {"OmbJPEGe.8be", "--image", "no-such-file.bmp"},
      {"no-such-module.8be"},
      {},
  };
  for (const auto& command : commands) {
    std::vector<std::string> arguments = command;
    arguments.push_back("--no-window");
    shell_test::HostRun run = shell_test::RunTestHost("ombtesthost.exe", arguments);
    EXPECT_EQ(run.exitCode, 2u) << run.Output();
    EXPECT_NE(run.errors.find("ombtesthost:"), std::string::npos) << run.Output();
  }
}

TEST(TestHostCommandLine, ExitStatusTellsWhetherEveryCallSucceeded) {
  shell_test::HostRun good =
      shell_test::RunTestHost("ombtesthost.exe", {"OmbJPEGf.8bf", "--no-window", "--call", "1,2"});
  EXPECT_EQ(good.exitCode, 0u) << good.Output();
  // Selector 7 is answered with -30100, and that failed call turns the exit status from 0 to 1.
  shell_test::HostRun bad =
      shell_test::RunTestHost("ombtesthost.exe", {"OmbJPEGf.8bf", "--no-window", "--call", "7,2"});
  EXPECT_EQ(bad.exitCode, 1u) << bad.Output();
  EXPECT_EQ(bad.LinesStartingWith("call selector=7 (other) result=-30100").size(), 1u)
      << bad.Output();
}

}  // namespace
