// ombjpeg encode IN... --output-dir DIR (native build). A folder tree of
// the test photographs in every input format, one truncated file and one
// that is no image among them: every good output equals the single-file
// encode of its input byte for byte, the tree is mirrored, the bad two are
// listed with their reasons and the exit status is 1; --jobs 1 and 8 give
// the same files; existing outputs stay unless --overwrite; two inputs of
// one output name: the second is refused. The progress line appears under
// a pseudo-terminal and not through a pipe; --report=json gives one object
// per line. Thumbnail batches name their outputs with the expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_images.h"

namespace fs = std::filesystem;

namespace {

using omb_test::Quote;
using omb_test::RunOmbjpeg;

// The assertion checks the raw result of std::system, which is 0 only when the shell ran and the
// command exited with 0. A fatal assertion leaves just this helper, so the calling test records
// the failure and runs on.
void RunShell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Replaces what the file held before and writes the bytes as they are, zero bytes included and
// with no terminator added. MakeTree relies on that to store half of a binary PPM through a
// std::string.
void WriteText(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// tree/: dogs.ppm, birds/nuthatch.png, birds/deep/sunset.tif, pier.pgm,
// pier-small.bmp, sunset.jpg, broken/truncated.ppm, broken/notes.png (text).
fs::path MakeTree(const std::string& name) {
  const fs::path root = omb_test::OutputPath(name);
  // Files left by an earlier run would be picked up as further inputs and change the counts the
  // test expects.
  fs::remove_all(root);
  fs::create_directories(root / "birds" / "deep");
  fs::create_directories(root / "broken");
  const std::string photos = std::string(OMB_TESTDATA_DIR) + "/photos/";
  // The options go in unquoted so that the shell splits them into separate words, while both paths
  // are quoted. The extension of out picks the format convert writes.
  auto convert = [&](const std::string& photo, const std::string& options, const fs::path& out) {
    RunShell("convert " + Quote(photos + photo) + " " + options + " " + Quote(out.string()));
  };
  convert("dogs-1000x1502.ppm", "-resize 40%", root / "dogs.ppm");
  convert("nuthatch-2000x1125.ppm", "-resize 25%", root / "birds" / "nuthatch.png");
  convert("sunset-1800x1200.ppm", "-resize 25% -compress lzw", root / "birds" / "deep" / "sunset.tif");
  convert("pier-gray-1600x1000.pgm", "-resize 30%", root / "pier.pgm");
  // The source photograph is gray; -type truecolor has it stored as a colour BMP, so this input
  // differs from pier.pgm in more than its size.
  convert("pier-gray-1600x1000.pgm", "-resize 20% -type truecolor", root / "pier-small.bmp");
  convert("sunset-1800x1200.ppm", "-resize 20% -quality 92", root / "sunset.jpg");
  // Needs dogs.ppm from above. A PPM header stands at the front, so the first half of the file
  // keeps it intact and still announces the full height: the file is recognised as a PPM and fails
  // only once the pixels run out.
  const std::vector<uint8_t> dogs = omb_test::ReadFileBytes((root / "dogs.ppm").string());
  WriteText(root / "broken" / "truncated.ppm", std::string(dogs.begin(), dogs.begin() + dogs.size() / 2));
  // The name carries the extension of a supported format, so the batch takes the file as an input
  // and has to reject it by its content.
  WriteText(root / "broken" / "notes.png", "not a picture\n");
  return root;
}

// This list and kGoodInputs run in parallel: entry i here is the output path without .jpg, entry i
// there the input it comes from. The comparison loop indexes both with one i, so an image added to
// MakeTree needs an entry at the same place in each.
const char* const kGood[] = {"dogs", "birds/nuthatch", "birds/deep/sunset", "pier", "pier-small", "sunset"};
const char* const kGoodInputs[] = {"dogs.ppm", "birds/nuthatch.png", "birds/deep/sunset.tif",
                                   "pier.pgm", "pier-small.bmp",     "sunset.jpg"};

// Paths come back relative to root and with forward slashes, so two output trees can be compared
// directly. Directory iteration has no defined order, hence the sort; a list compared with the
// result must be sorted too. Folders themselves are not listed, and a missing root throws, which
// fails the test.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.push_back(e.path().lexically_relative(root).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(OmbjpegBatch, TreeEncodesLikeSingleFilesAndListsTheBadOnes) {
  const fs::path tree = MakeTree("batch-tree");
  const fs::path out = omb_test::OutputPath("batch-tree-out");
  // An output left from an earlier run would be skipped instead of encoded, and the summary would
  // no longer read 6 encoded, 0 skipped.
  fs::remove_all(out);
  const std::string options = " --quality 35 --progressive";
  const auto r = RunOmbjpeg("encode " + Quote(tree.string()) + " --output-dir " + Quote(out.string()) +
                            " --recursive --jobs 8" + options);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The bad two, each on a line of its own with its reason.
  EXPECT_NE(r.err.find("failed: " + (tree / "broken" / "truncated.ppm").string() + ": truncated pixel data"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("failed: " + (tree / "broken" / "notes.png").string() + ": not a PPM, PGM, BMP"),
            std::string::npos)
      << r.err;
  // Two line ends mean that the two failures are the whole of the error output, with no warning
  // about the six good files.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.out.find("8 files: 6 encoded, 0 skipped, 2 failed; "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" bytes out, ratio "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("MP/s"), std::string::npos) << "no progress line without a terminal";
  // The full list is compared, so a partial output left behind for truncated.ppm or notes.png
  // would show up as an extra entry.
  std::vector<std::string> expected;
  for (const char* name : kGood) expected.push_back(std::string(name) + ".jpg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(out), expected);
  for (size_t i = 0; i < std::size(kGood); ++i) {
    SCOPED_TRACE(kGood[i]);
    // One path serves all six rounds. If an encode failed, the image of the round before could
    // still be lying there, so the exit status is asserted before the bytes are compared.
    const std::string single = omb_test::OutputPath("batch-single.jpg");
    const auto s = RunOmbjpeg("encode " + Quote((tree / kGoodInputs[i]).string()) + " " + Quote(single) + options);
    ASSERT_EQ(s.exit_code, 0) << s.err;
    EXPECT_EQ(omb_test::ReadFileBytes((out / (std::string(kGood[i]) + ".jpg")).string()),
              omb_test::ReadFileBytes(single));
  }

  // One job or eight: the same files.
  const fs::path serial = omb_test::OutputPath("batch-tree-serial");
  fs::remove_all(serial);
  // The exit status is still 1, since --quiet does not hide the two bad files from it.
  EXPECT_EQ(RunOmbjpeg("encode " + Quote(tree.string()) + " --output-dir " + Quote(serial.string()) +
                       " --recursive --jobs 1 --quiet" + options)
                .exit_code,
            1);
  // Fatal, because the loop below opens these names in both folders.
  ASSERT_EQ(FilesUnder(serial), expected);
  for (const std::string& f : expected)
    EXPECT_EQ(omb_test::ReadFileBytes((serial / f).string()), omb_test::ReadFileBytes((out / f).string())) << f;

  // Without --recursive only the folder's own files, in the folder itself.
  const fs::path flat = omb_test::OutputPath("batch-tree-flat");
  fs::remove_all(flat);
  const auto f = RunOmbjpeg("encode " + Quote(tree.string()) + " --output-dir " + Quote(flat.string()) + options);
  // Both bad files are in broken/, which is not entered without --recursive, so this run has
  // nothing to fail on.
  EXPECT_EQ(f.exit_code, 0) << f.err;
  // The order is by character code: '-' comes before '.', so pier-small.jpg precedes pier.jpg.
  EXPECT_EQ(FilesUnder(flat), (std::vector<std::string>{"dogs.jpg", "pier-small.jpg", "pier.jpg", "sunset.jpg"}));
}

TEST(OmbjpegBatch, ExistingOutputsStayUnlessOverwriteAndNamesNeverCollide) {
  const fs::path in = omb_test::OutputPath("batch-names");
  const fs::path out = omb_test::OutputPath("batch-names-out");
  fs::remove_all(in);
  fs::remove_all(out);
  fs::create_directories(in);
  fs::create_directories(out);
  const std::string photos = std::string(OMB_TESTDATA_DIR) + "/photos/";
  // Three inputs for three outcomes: a.png and a.tif share a stem and both want a.jpg, while b.ppm
  // wants b.jpg, which is put there beforehand. The images come from different photographs, so the
  // bytes of a.jpg tell which input produced it.
  RunShell("convert " + Quote(photos + "dogs-1000x1502.ppm") + " -resize 10% " + Quote((in / "a.png").string()));
  RunShell("convert " + Quote(photos + "sunset-1800x1200.ppm") + " -resize 10% " + Quote((in / "a.tif").string()));
  RunShell("convert " + Quote(photos + "nuthatch-2000x1125.ppm") + " -resize 10% " + Quote((in / "b.ppm").string()));
  WriteText(out / "b.jpg", "earlier file");
  const std::string batch = "encode " + Quote(in.string()) + " --output-dir " + Quote(out.string());

  const auto first = RunOmbjpeg(batch);
  // The refused a.tif alone causes the 1; a skipped file is reported on standard output and is no
  // failure.
  EXPECT_EQ(first.exit_code, 1);
  // The whole error output is compared, so this also fixes which input keeps the name: a.png is
  // taken before a.tif.
  EXPECT_EQ(first.err, "failed: " + (in / "a.tif").string() + ": its output " + (out / "a.jpg").string() +
                           " is already that of " + (in / "a.png").string() + "\n");
  EXPECT_NE(first.out.find("skipped " + (in / "b.ppm").string() + ": " + (out / "b.jpg").string() +
                           " exists (--overwrite replaces it)\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(omb_test::ReadText((out / "b.jpg").string()), "earlier file");
  // Kept in memory because the --overwrite run below writes the same file again.
  const std::vector<uint8_t> fromPng = omb_test::ReadFileBytes((out / "a.jpg").string());
  const std::string single = omb_test::OutputPath("batch-names-a.jpg");
  ASSERT_EQ(RunOmbjpeg("encode " + Quote((in / "a.png").string()) + " " + Quote(single)).exit_code, 0);
  EXPECT_EQ(fromPng, omb_test::ReadFileBytes(single));

  // --overwrite covers files that were there before the run, not an output that another input of
  // the same run has claimed.
  const auto second = RunOmbjpeg(batch + " --overwrite");
  EXPECT_EQ(second.exit_code, 1);  // a.tif still collides with a.png
  EXPECT_NE(omb_test::ReadText((out / "b.jpg").string()), "earlier file");
  // Equal to the first run's bytes, so a.tif did not replace the PNG's output even with
  // --overwrite.
  EXPECT_EQ(omb_test::ReadFileBytes((out / "a.jpg").string()), fromPng);
  EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST(OmbjpegBatch, ProgressLineOnATerminalOnly) {
  const fs::path in = omb_test::OutputPath("batch-progress");
  fs::remove_all(in);
  fs::create_directories(in);
  const std::string photos = std::string(OMB_TESTDATA_DIR) + "/photos/";
  for (const char* name : {"one", "two", "three"})
    RunShell("convert " + Quote(photos + "dogs-1000x1502.ppm") + " -resize 15% " +
        Quote((in / (std::string(name) + ".ppm")).string()));
  const fs::path out = omb_test::OutputPath("batch-progress-out");
  // Built as one shell string because script and the pipe below run it themselves. The output
  // folder is reused by the runs that follow and is not cleared, so --overwrite is needed for the
  // summary to say 3 encoded rather than 3 skipped.
  const std::string batch = std::string(OMBJPEG_PATH) + " encode " + Quote(in.string()) + " --output-dir " +
                            Quote(out.string()) + " --overwrite --jobs 2";
  // Under a pseudo-terminal (script(1)) the line is drawn and redrawn.
  const std::string typescript = omb_test::OutputPath("batch-progress.typescript");
  // The batch command already holds quoted paths and is quoted once more to reach script -c as a
  // single argument. With -e script returns the command's exit status, which RunShell then checks;
  // -q drops script's own messages. The typescript goes to /dev/null, and what the terminal would
  // show is taken from standard output.
  RunShell("script -qec " + Quote(batch) + " /dev/null >" + Quote(typescript));
  const std::string terminal = omb_test::ReadText(typescript);
  // The carriage return takes the cursor back to the start of the line, so finding it before 3/3
  // shows that the line was redrawn in place up to the last file.
  EXPECT_NE(terminal.find("\r3/3 files, "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" MP/s, ETA "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("3 files: 3 encoded, 0 skipped, 0 failed"), std::string::npos) << terminal;
  // Through a pipe: the summary only.
  const std::string piped = omb_test::OutputPath("batch-progress.piped");
  // Both streams go into the pipe, so a progress line on either would be seen. The shell reports
  // the status of cat, not of ombjpeg; the summary checked below stands in for it.
  RunShell(batch + " 2>&1 | cat >" + Quote(piped));
  const std::string text = omb_test::ReadText(piped);
  EXPECT_EQ(text.find("MP/s"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // Searching backwards from position 0 can match only at the very start, so nothing may come
  // before the summary.
  EXPECT_EQ(text.rfind("3 files: 3 encoded, 0 skipped, 0 failed", 0), 0u) << text;
  // --quiet: nothing at all on success.
  const auto quiet = RunOmbjpeg("encode " + Quote(in.string()) + " --output-dir " + Quote(out.string()) +
                                " --overwrite --quiet");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  // --report=json: one object per file and the summary, one per line.
  const auto json = RunOmbjpeg("encode " + Quote(in.string()) + " --output-dir " + Quote(out.string()) +
                               " --report=json");
  // This run leaves out --overwrite, so the three outputs of the runs before are found and
  // skipped, and skipping alone gives exit status 0.
  EXPECT_EQ(json.exit_code, 0);
  size_t lines = 0, encoded = 0, skipped = 0;
  // Walks the output one line end at a time; text after the last one would not be counted. The
  // expected 4 lines are 3 files and the summary. The summary has a "skipped" key but no "status",
  // so it does not add to the skipped count, which stays at 3.
  for (size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string line = json.out.substr(at, end - at);
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    encoded += line.find("\"status\": \"encoded\"") != std::string::npos;
    skipped += line.find("\"status\": \"skipped\"") != std::string::npos;
  }
  EXPECT_EQ(lines, 4u) << json.out;
  EXPECT_EQ(skipped, 3u) << json.out;
  EXPECT_EQ(encoded, 0u) << json.out;
  EXPECT_NE(json.out.find("{\"summary\": true, \"files\": 3, \"encoded\": 0, \"skipped\": 3, \"failed\": 0"),
            std::string::npos)
      << json.out;
}

TEST(OmbjpegBatch, BadArgumentsAreUsageErrors) {
  const std::string in = omb_test::OutputPath("batch-usage.ppm");
  // A complete image of one pixel, the three bytes abc being its red, green and blue. With a good
  // input, the arguments are left as the only cause of an error.
  WriteText(in, "P6\n1 1\n255\nabc");
  const std::string dir = omb_test::OutputPath("batch-usage-out");
  struct Case {
    std::string arguments, error;
  };
  const Case cases[] = {
      {"--jobs 0", "ombjpeg encode: --jobs expects a number from 1 to 256, not '0'\n"},
      {"--preview p.ppm", "ombjpeg encode: --preview is for one file; a batch takes --report=json\n"},
      {"--quality 300", "ombjpeg encode: --quality expects a number from 0 to 255, not '300'\n"},
      {"--keep colour", "ombjpeg encode: --keep expects none, icc, exif or all, not 'colour'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto r = RunOmbjpeg("encode " + Quote(in) + " --output-dir " + Quote(dir) + " " + c.arguments);
    // Usage errors exit with 2, apart from the 1 of a batch in which files failed. The output
    // folder must not appear either, so the arguments have to be checked before it is created.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_FALSE(fs::exists(dir));
  }
  const auto noInput = RunOmbjpeg("encode --output-dir " + Quote(dir));
  EXPECT_EQ(noInput.exit_code, 2);
  EXPECT_EQ(noInput.err, "ombjpeg encode: expected IN... before --output-dir DIR\n");
}

TEST(OmbjpegBatch, ThumbnailsAreNamedWithTheExpansion) {
  const fs::path in = omb_test::OutputPath("batch-thumbs");
  fs::remove_all(in);
  fs::create_directories(in);
  const std::string photos = std::string(OMB_TESTDATA_DIR) + "/photos/";
  RunShell("convert " + Quote(photos + "sunset-1800x1200.ppm") + " -resize 20% " + Quote((in / "sunset.png").string()));
  RunShell("convert " + Quote(photos + "pier-gray-1600x1000.pgm") + " -resize 20% " + Quote((in / "pier.pgm").string()));
  const std::string options = " --size 90x60 --fit smartcut --quality 20";
  struct Case {
    std::string expansion, suffix;
  };
  // The first case gives no --expansion and so pins the default, _thumbnail; the second replaces
  // it with -small. The suffix is what follows the input's stem, so pier.pgm becomes
  // pier_thumbnail.jpg and then pier-small.jpg.
  for (const Case& c : {Case{"", "_thumbnail.jpg"}, Case{" --expansion -small", "-small.jpg"}}) {
    SCOPED_TRACE(c.suffix);
    const fs::path out = omb_test::OutputPath("batch-thumbs-out");
    // Cleared in each round, or the second listing would still hold the _thumbnail files of the
    // first.
    fs::remove_all(out);
    const auto r = RunOmbjpeg("thumbnail " + Quote(in.string()) + " --output-dir " + Quote(out.string()) + options +
                              c.expansion);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"pier" + c.suffix, "sunset" + c.suffix}));
    for (const char* name : {"pier.pgm", "sunset.png"}) {
      const std::string single = omb_test::OutputPath("batch-thumb-single.jpg");
      // The expansion is left out here because the output is named outright; the bytes must match
      // all the same, so it may affect the name only.
      ASSERT_EQ(RunOmbjpeg("thumbnail " + Quote((in / name).string()) + " " + Quote(single) + options).exit_code, 0);
      EXPECT_EQ(omb_test::ReadFileBytes((out / (fs::path(name).stem().string() + c.suffix)).string()),
                omb_test::ReadFileBytes(single))
          << name;
    }
  }
}

}  // namespace
