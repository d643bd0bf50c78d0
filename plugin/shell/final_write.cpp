// The final writes of a run.
#include "shell/final_write.h"

#include <windows.h>

#include "dialog/thumbnail_rules.h"
#include "ombjplug/ombjplug.h"
#include "replacing_file/replacing_file_stream.h"
#include "shell/globals.h"
#include "shell/output_choice.h"

namespace shell {

namespace {

constexpr char kDefaultThumbnailSuffix[] = "_thumbnail";

// Runs write() and tells whether it completed. Every failure counts: the
// library's TOBError, the streams' TStreamError, the Huffman table
// builder's bare int, std::bad_alloc.
template <class Write>
bool Completes(Write write) {
  try {
    write();
    return true;
  } catch (...) {
    return false;
  }
}

// The encoder of a final write: the image into output. It reconstructs
// nothing: the preview buffer lives only while the dialog is open.
class FinalEncoder {
 public:
  template <class Output>
  FinalEncoder(Output output, const HostRows* hostRows)
      : encoder_(reinterpret_cast<BITMAPINFO*>(globals->imageDib), nullptr, output, nullptr), hostRows_(hostRows) {}
  void Write() {
    if (hostRows_) {
      encoder_.WriteFromRows(globals->imageSettings, ReadHostRow, const_cast<HostRows*>(hostRows_));
    } else {
      encoder_.Write(globals->imageSettings);
    }
  }

 private:
  TNim encoder_;  // its destruction closes a file it opened
  const HostRows* hostRows_;
};

}  // namespace

bool WriteImageFile(const std::string& path, const HostRows* hostRows) {
  omb::ReplacingFile file(path);
  if (!file.IsOpen()) return false;
  bool written = Completes([&] {
    // The encoder owns the stream from its construction on.
    FinalEncoder encoder(new omb::ReplacingFileStream(file), hostRows);
    encoder.Write();
  });
  return written && file.Commit();
}

bool WriteImageToHostFile(int32_t hostFile, const HostRows* hostRows) {
  return Completes([&] {
    FinalEncoder encoder(reinterpret_cast<void*>(static_cast<intptr_t>(hostFile)), hostRows);
    encoder.Write();
  });
}

namespace {

// The thumbnail's resolved name for an expansion, or "" when it would not
// be a file of its own beside the image.
std::string ThumbnailBeside(const std::string& image, const std::string& expansion) {
  const std::string named = ThumbnailFileName(image, dialog::ThumbnailNameFragment(expansion));
  if (named.empty()) return named;
  const std::string path = FullPathOf(named);
  if (lstrcmpiA(FolderPart(path).c_str(), FolderPart(image).c_str()) != 0) return std::string();
  return SameFile(path, image) ? std::string() : path;
}

}  // namespace

std::string ThumbnailPathFor(const std::string& imagePath) {
  const std::string image = FullPathOf(imagePath);
  std::string path = ThumbnailBeside(image, globals->config->thumbnailSuffix);
  if (path.empty()) path = ThumbnailBeside(image, kDefaultThumbnailSuffix);
  return path;
}

bool WriteThumbnailFile(const std::string& imagePath) {
  const std::string path = ThumbnailPathFor(imagePath);
  omb::ReplacingFile file(path);
  if (!file.IsOpen()) return false;
  TConfigParam& config = *globals->config;
  TThumbnailFit fit;
  fit.fitThumbnail = config.fitThumbnail != 0;
  fit.smartCut = config.smartCut != 0;
  fit.smartCutPosition = config.smartCutPosition;
  bool written = Completes([&] {
    omb::ReplacingFileStream stream(file);
    WriteThumbnail(globals->imageDib, globals->thumbSettings, fit, stream,
                   globals->thumbResampled, globals->thumbDib);
  });
  ReleaseThumbnailImages(globals->thumbResampled, globals->thumbDib);
  return written && file.Commit();
}

}  // namespace shell
