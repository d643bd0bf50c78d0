// ombdialoghost: runs the compression dialog over an image file and prints
// its outcome (README.md beside this file).
#include <iostream>
#include <string>

#include "dialog_session.h"

int main(int argc, char** argv) {
  dialoghost::SessionOptions options;
  std::string error;
  if (!dialoghost::ParseCommandLine(argc - 1, argv + 1, &options, &error)) {
    std::cerr << "ombdialoghost: " << error << "\n"
              << "usage: ombdialoghost IMAGE [--gray] [--host-known] [--fail-alloc-after N]"
                 " [--dump-preview FILE] [--global-bytes]\n";
    return 2;
  }
  dialoghost::DialogSession session;
  if (!session.Prepare(options, &error)) {
    std::cerr << "ombdialoghost: " << error << "\n";
    return 2;
  }
  session.Run(std::cout);
  return 0;
}
