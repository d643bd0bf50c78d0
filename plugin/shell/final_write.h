// The run's final writes: the image (into a file of its own or into a file
// the host opened) and the thumbnail beside it. Each reports its outcome;
// nothing is thrown out of them.
#pragma once

#include <cstdint>
#include <string>

#include "shell/image_dib.h"

namespace shell {

// Encodes globals->imageDib with imageSettings into the file path: written
// under a temporary name beside it and moved into place when complete.
// False (and no file of that name changed) on any failure. With hostRows the
// DIB is a header only and the encoder reads the pixels from the host's rows.
bool WriteImageFile(const std::string& path, const HostRows* hostRows = nullptr);

// The same into a file handle the host opened (an HFILE); the handle stays
// open and the host's.
bool WriteImageToHostFile(int32_t hostFile, const HostRows* hostRows = nullptr);

// Where the thumbnail of the image file imagePath goes: its base name with
// config->thumbnailSuffix taken as a name fragment and ".jpg", resolved.
// When that would not be another file in the image's folder (an empty
// expansion, a name that resolves to the image), the default "_thumbnail"
// is used instead, so that the thumbnail never replaces the image; "" when
// neither is (WriteThumbnailFile then fails and writes nothing).
std::string ThumbnailPathFor(const std::string& imagePath);

// Produces the thumbnail of imageDib with thumbSettings and config's fitting
// values and writes it to ThumbnailPathFor(imagePath) the same safe way.
// False on any failure; the thumbnail members are released either way.
bool WriteThumbnailFile(const std::string& imagePath);

}  // namespace shell
