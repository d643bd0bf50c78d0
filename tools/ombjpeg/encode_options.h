// The encode options shared by the ombjpeg subcommands that write JPEG files
// (--quality Q | --lum Q --chrom Q, --sharpen S, --progressive, --progress),
// and the JPEG file writer they configure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"
#include "ombjplug/ombjplug.h"
#include "replacing_file/replacing_file.h"

namespace ombjpeg {

struct JpegOptions {
  int lum = 0;
  int chrom = 0;
  int sharpen = 0;
  bool progressive = false;
  bool progress = false;  // print each progress report on stdout
  // Marker segments written into the file right after the JFIF APP0
  // (the input's metadata); the encoder's own bytes stay as they are.
  std::vector<uint8_t> segments;
};

// False unless text is a whole decimal number within low..high.
bool ParseNumber(const char* text, int low, int high, int* value);

// Takes the encode options out of a subcommand's arguments, printing
// problems prefixed with the command's name ("ombjpeg encode").
class JpegOptionParser {
 public:
  enum Result { kNotAnEncodeOption, kTaken, kBad };

  explicit JpegOptionParser(const char* command) : command_(command) {}
  // Parses argv[*i] when it is an encode option, moving *i past its value.
  Result Parse(int argc, char** argv, int* i, JpegOptions* options);
  // After the last argument: false (printed) for conflicting options.
  bool Finish() const;

 private:
  const char* command_;
  bool quality_ = false, lum_ = false, chrom_ = false;
};

// Prints a failure about a file as one line, "PATH: problem".
void ReportFileError(const std::string& path, const std::string& problem);

// One of a command's files: its role ("input", "output", "preview") and
// name (empty: not given).
struct NamedFile {
  const char* role;
  std::string path;
};
// False, after printing "PATH: is the same file as the ROLE", when two of
// the files are one regular file (by identity, not by name), or two outputs
// that do not exist yet are one new name in one folder; checked before
// anything is written, so no output can replace an input or another output.
// A device or pipe may be named twice.
bool FilesAreDistinct(const std::vector<NamedFile>& files);

// The text of the exception being handled (call only inside a catch): the
// library's error texts, memory exhaustion, anything else.
std::string DescribeCurrentException();

// The settings record of one write with the options' qualities.
TWriteInfo WriteSettings(const JpegOptions& options);

// Encodes a packed DIB into file (the caller commits it), with the preview
// reconstruction into preview when not null (biSizeImage bytes); *bytes
// (when given) receives the JPEG's size. False with *error set on any
// failure: the file's own reason for a failed write ("cannot be written:
// disk full"), the library's text otherwise. With rows, the pixels come
// from the reader (TNim::WriteFromRows) and the DIB gives only the header.
bool EncodeToFile(BITMAPINFO* dib, const JpegOptions& options, omb::ReplacingFile& file, uint8_t* preview,
                  std::string* error, uint32_t* bytes = nullptr,
                  TNim::TRowReader rows = nullptr, void* rowContext = nullptr);

// Encodes a packed DIB (see MakePackedDib) into the JPEG file `path`, with the
// preview reconstruction into *preview when given (biSizeImage bytes),
// through the replacing writer: a failure leaves `path` as it was. False
// with *error set on failure.
bool WriteJpegFile(std::vector<uint8_t>& dib, const JpegOptions& options, const std::string& path,
                   std::vector<uint8_t>* preview, std::string* error);

}  // namespace ombjpeg
