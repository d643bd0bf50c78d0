// The whole `ombjpeg encode` process against libjpeg-turbo's cjpeg (and
// cjpeg + djpeg for the preview) doing the same work: the same quantization
// tables (read back from our file), 4:2:0, optimised Huffman tables, a
// 12-megapixel photograph read from a PPM file. Each round runs both sides
// as child processes, in alternating order; the figures are medians of the
// rounds: wall time, the time ratio ours / theirs (below 1: we are faster)
// and the peak resident memory of each side (for cjpeg + djpeg the larger
// of the two). Run it pinned to one core (taskset) for single-core figures.
//
//   process_bench [--rounds N] [--quality Q] --work DIR PHOTO...
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "encoder/tables.h"
#include "image_files.h"
#include "peer_codec.h"
#include "photos.h"

namespace {

struct Run {
  double seconds = 0;
  double peakMb = 0;
};

// Runs the command and waits for it; throws unless it exits with 0.
Run Spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  // fork, not posix_spawn: a child started in the parent's address space
  // inherits the parent's peak memory as its own.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + command[0]);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(command[0] + " failed");
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMb = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  return run;
}

// A side of a comparison: one or more commands run one after the other.
Run RunAll(const std::vector<std::vector<std::string>>& commands) {
  Run total;
  for (const auto& c : commands) {
    const Run r = Spawn(c);
    total.seconds += r.seconds;
    total.peakMb = std::max(total.peakMb, r.peakMb);
  }
  return total;
}

using omb_bench::Median;

void Compare(const char* name, const std::vector<std::vector<std::string>>& ours,
             const std::vector<std::vector<std::string>>& theirs, int rounds) {
  std::vector<double> ourTime, theirTime, ratio, ourPeak, theirPeak;
  RunAll(ours);  // warm the page cache and the binaries
  RunAll(theirs);
  for (int r = 0; r < rounds; ++r) {
    Run a, b;
    if (r % 2) {
      b = RunAll(theirs);
      a = RunAll(ours);
    } else {
      a = RunAll(ours);
      b = RunAll(theirs);
    }
    ourTime.push_back(a.seconds);
    theirTime.push_back(b.seconds);
    ratio.push_back(a.seconds / b.seconds);
    ourPeak.push_back(a.peakMb);
    theirPeak.push_back(b.peakMb);
  }
  std::printf("  %-12s ours %7.1f ms  theirs %7.1f ms  ratio %.3f  peak memory ours %6.1f MB  theirs %6.1f MB\n",
              name, 1000 * Median(ourTime), 1000 * Median(theirTime), Median(ratio), Median(ourPeak),
              Median(theirPeak));
}

// cjpeg's -qtables file: each table as 64 numbers in natural order.
void WriteQuantTables(const std::string& path, const omb_bench::QuantTables& tables) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  for (int t = 0; t < tables.count; ++t) {
    unsigned natural[64];
    for (int k = 0; k < 64; ++k) natural[ombj::kZigzagToNatural[k]] = tables.zigzag[t][k];
    for (int k = 0; k < 64; ++k) std::fprintf(f, "%u%c", natural[k], k % 8 == 7 ? '\n' : ' ');
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// Writes the 12-megapixel image as a PPM file and returns its size. The
// photographs are gone again when this returns: a child's peak memory
// includes what its parent held when it was started.
struct ImageSize {
  int width, height;
};

ImageSize WriteBenchImage(const std::vector<std::string>& paths, const std::string& in,
                                       std::string* name) {
  std::vector<omb_bench::Photo> photos;
  for (const std::string& p : paths) photos.push_back(omb_bench::LoadPhoto(p));
  omb_bench::Photo big = omb_bench::TwelveMegapixels(photos);
  std::string error;
  if (!ombjpeg::WriteDibImageFile(in, big.header(), nullptr, ombjpeg::ImageFileKind::kPpm, &error))
    throw std::runtime_error(in + ": " + error);
  *name = big.name;
  return {big.width, big.height};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7, quality = 40;
  std::string work;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--quality" && i + 1 < argc) {
      quality = std::atoi(argv[++i]);
    } else if (arg == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty() || work.empty()) {
    std::fprintf(stderr, "usage: process_bench [--rounds N] [--quality Q] --work DIR PHOTO...\n");
    return 2;
  }
  try {
    const std::string in = work + "/process-bench.ppm";
    std::string name;
    const ImageSize size = WriteBenchImage(paths, in, &name);
    malloc_trim(0);
    const std::string q = std::to_string(quality);
    const std::string ours = work + "/ours.jpg", theirs = work + "/theirs.jpg", tables = work + "/tables.txt";
    Spawn({OMBJPEG_PATH, "encode", in, ours, "--quality", q});
    {
      std::FILE* f = std::fopen(ours.c_str(), "rb");
      std::vector<uint8_t> jpeg;
      for (int c; f && (c = std::fgetc(f)) != EOF;) jpeg.push_back(static_cast<uint8_t>(c));
      if (f) std::fclose(f);
      WriteQuantTables(tables, omb_bench::ReadQuantTables(jpeg));
    }
    const std::vector<std::string> cjpeg = {CJPEG_PATH, "-qtables", tables, "-qslots", "0,1,1", "-sample",
                                            "2x2,1x1,1x1", "-optimize", "-outfile", theirs};
    auto with = [](std::vector<std::string> c, std::initializer_list<std::string> more) {
      c.insert(c.end() - 2, more);  // before -outfile FILE
      return c;
    };
    std::printf("%s: %dx%d, %.2f MP, quality %d, %d rounds, whole processes\n", name.c_str(), size.width,
                size.height, size.width * static_cast<double>(size.height) / 1e6, quality, rounds);
    std::vector<std::string> peer = cjpeg;
    peer.push_back(in);
    Compare("baseline", {{OMBJPEG_PATH, "encode", in, ours, "--quality", q}}, {peer}, rounds);
    std::vector<std::string> progressive = with(cjpeg, {"-progressive"});
    progressive.push_back(in);
    Compare("progressive", {{OMBJPEG_PATH, "encode", in, ours, "--quality", q, "--progressive"}}, {progressive},
            rounds);
    Compare("preview", {{OMBJPEG_PATH, "encode", in, ours, "--quality", q, "--preview", work + "/ours-preview.ppm"}},
            {peer, {DJPEG_PATH, "-outfile", work + "/theirs-preview.ppm", theirs}}, rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "process_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
