// ombjpeg: the command-line front end of the encoding library. The first
// argument names a subcommand of the table below.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

const ombjpeg::Command kCommands[] = {
    {"encode", "IN OUT.jpg [--quality Q | --lum Q --chrom Q] [--sharpen S] [--progressive] "
               "[--preview PREVIEW] [--progress]",
     ombjpeg::RunEncodeCommand},
    {"thumbnail", "IN OUT --size WxH [--fit none|stretch|smartcut] [--position P] [encode options]",
     ombjpeg::RunThumbnailCommand},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage:\n");
  for (const ombjpeg::Command& c : kCommands) std::fprintf(out, "  ombjpeg %s %s\n", c.name, c.usage);
}

}  // namespace

int main(int argc, char** argv) {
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
