// ombjpeg.exe on a 100-megapixel PPM in the 32-bit build: it encodes with
// and without a preview, and with a report as well it either succeeds or
// ends with one line and exit status 1; it never aborts, and a failure
// leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell_test_support.h"
#include "support/test_images.h"

namespace {

constexpr int kSide = 10000;  // 100 megapixels, 300 MB of pixels

bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Sixteen different pattern rows, repeated: quick to write, not trivial to code.
std::string WriteLargePpm() {
  const std::string path = omb_test::OutputPath("large-100mp.ppm");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fprintf(f, "P6\n%d %d\n255\n", kSide, kSide);
  std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(kSide * 3));
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < kSide; ++x) {
      const omb_test::Rgb c = omb_test::PatternPixel(x % 640, r * 7, 640, 112);
      rows[r][3 * x] = c.r;
      rows[r][3 * x + 1] = c.g;
      rows[r][3 * x + 2] = c.b;
    }
  bool ok = true;
  for (int y = 0; y < kSide && ok; ++y) ok = std::fwrite(rows[y % 16].data(), 1, rows[y % 16].size(), f) == rows[y % 16].size();
  std::fclose(f);
  return ok ? path : "";
}

TEST(OmbjpegLargeImage, HundredMegapixelsEncodeOrFailWithOneLine) {
  const std::string in = WriteLargePpm();
  ASSERT_FALSE(in.empty());
  const std::string out = omb_test::OutputPath("large-100mp.jpg");
  const std::string preview = omb_test::OutputPath("large-100mp-preview.ppm");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool mustSucceed;
  };
  const Case cases[] = {
      {"without a preview", {}, true},
      {"with a preview", {"--preview", preview}, true},
      {"with a preview and a report", {"--preview", preview, "--report"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(out.c_str());
    std::remove(preview.c_str());
    std::vector<std::string> arguments = {"encode", in, out, "--quality", "60"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", arguments);
    if (run.exitCode == 0) {
      EXPECT_EQ(run.errors, "");
      const std::vector<uint8_t> head = [&] {
        std::vector<uint8_t> b(2, 0);
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
          EXPECT_EQ(std::fread(b.data(), 1, 2, f), 2u);
          std::fclose(f);
        }
        return b;
      }();
      EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0xD8}));
      if (!c.options.empty()) {
        EXPECT_TRUE(Exists(preview));
      }
    } else {
      EXPECT_FALSE(c.mustSucceed) << run.errors;
      EXPECT_EQ(run.exitCode, 1u) << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
      EXPECT_FALSE(Exists(out));
      EXPECT_FALSE(Exists(preview));
    }
    EXPECT_FALSE(Exists(out + ".partial"));
    EXPECT_FALSE(Exists(preview + ".partial"));
  }
  for (const std::string& p : {in, out, preview}) std::remove(p.c_str());
}

}  // namespace
