// ombjpeg: the command-line front end of the encoding library. The first
// argument names a subcommand of the table below. Whatever a subcommand
// throws ends here as one line on stderr and exit status 1.
#include <cstdio>
#include <cstring>
#include <new>

#include "commands.h"
#include "encode_options.h"

namespace {

const ombjpeg::Command kCommands[] = {
    {"encode", "IN OUT.jpg [--quality Q | --lum Q --chrom Q] [--sharpen S] [--progressive] "
               "[--preview PREVIEW] [--progress] [--target-size N[K|M] | --target-ssim S | --target-psnr DB] "
               "[--report[=json]] [--modem BPS] "
               "[--alpha white|drop] [--strip | --keep none|icc|exif|all] [--threads N]",
     ombjpeg::RunEncodeCommand},
    // The same command over many files (it tells them apart by --output-dir).
    {"encode", "IN... --output-dir DIR [--recursive] [--overwrite] [--jobs N] [--quiet] [--report=json] "
               "[encode options]",
     ombjpeg::RunEncodeCommand},
    {"thumbnail", "IN OUT --size WxH [--fit none|stretch|smartcut] [--position P] [encode options]",
     ombjpeg::RunThumbnailCommand},
    {"thumbnail", "IN... --output-dir DIR --size WxH [--expansion TEXT] [batch and thumbnail options]",
     ombjpeg::RunThumbnailCommand},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage:\n");
  for (const ombjpeg::Command& c : kCommands) std::fprintf(out, "  ombjpeg %s %s\n", c.name, c.usage);
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return ombjpeg::kExitUsage;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    PrintUsage(stdout);
    return ombjpeg::kExitOk;
  }
  for (const ombjpeg::Command& c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
  std::fprintf(stderr, "ombjpeg: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return ombjpeg::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Nothing that allocates: the memory is gone.
    std::fputs("ombjpeg: not enough memory\n", stderr);
  } catch (...) {
    std::fprintf(stderr, "ombjpeg: %s\n", ombjpeg::DescribeCurrentException().c_str());
  }
  return ombjpeg::kExitFailure;
}
