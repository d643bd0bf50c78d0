// Thumbnail production: the three fitting modes over Resample,
// PrepareSmartCrop and CropDib, the reuse of the scaled image between
// previews, the final write into a stream, the thumbnail's file name and the
// direction of the smart cut. The thumbnail page, the export run and the
// command-line tool all produce thumbnails through ProduceThumbnail.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "imaging/locked_block.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thumbnail.h"
#include "ombjplug/write_info.h"
#include "platform/platform.h"

using ombj::LockedBlock;
using ombj::ThrowError;

namespace {

// Releases the block of `member` unless `other` still refers to it.
void Drop(BITMAPINFOHEADER*& member, const BITMAPINFOHEADER* other) {
  if (member != other) FreeDIB(member);
  member = nullptr;
}

BITMAPINFOHEADER* RequireImage(BITMAPINFOHEADER* made) {
  if (!made) ThrowError(ombj::kErrNoMemory);
  return made;
}

bool HasSize(const BITMAPINFOHEADER* dib, unsigned short width, unsigned short height) {
  return dib->biWidth == width && dib->biHeight == height;
}

// The caller's stream seen through one the encoder may own: the encoder
// deletes its stream, also when its construction fails.
class BorrowedStream : public TOmbrelStream {
 public:
  explicit BorrowedStream(TOmbrelStream& target) : target_(target) {}
  int32_t Read(void* buffer, int32_t count) override { return target_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return target_.Write(buffer, count); }
  int32_t Seek(int32_t offset, unsigned origin) override { return target_.Seek(offset, origin); }

 private:
  TOmbrelStream& target_;
};

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Height over width, 1 for a DIB without columns.
double Aspect(const BITMAPINFOHEADER* dib) {
  return dib->biWidth == 0 ? 1.0 : static_cast<double>(dib->biHeight) / dib->biWidth;
}

}  // namespace

bool ProduceThumbnail(BITMAPINFOHEADER* image, unsigned short width, unsigned short height,
                      const TThumbnailFit& fit, bool keepResampled, BITMAPINFOHEADER*& resampled,
                      BITMAPINFOHEADER*& thumb, ThumbnailScalingNotice notice, void* context) {
  if (!image) ThrowError(ombj::kErrNoMemory);
  if (!keepResampled) Drop(resampled, thumb);
  Drop(thumb, resampled);

  // Every mode scales to one exact size, with Resample's own fitting off.
  // Without fitting that size is ThumbnailSize of the box, which is what
  // Resample with fit set would use. With the smart cut it is the covering
  // size from PrepareSmartCrop, on which the cut rectangle is computed:
  // resampling that size with the aspect ratio kept would re-fit it with
  // ThumbnailSize's different rounding (0.55 against 0.5) and can leave the
  // scaled image a pixel narrower or shorter than the covering size (62 x 53
  // for a 100 x 75 box: covering size 100 x 85, re-fitted 99 x 85), so the
  // box-sized cut would reach past it. The covering size already has the
  // image's aspect ratio to within a pixel's rounding.
  unsigned short scaledWidth = width, scaledHeight = height;
  CVRect cut;
  const bool smartCut = fit.fitThumbnail && fit.smartCut;
  if (smartCut)
    PrepareSmartCrop(image, scaledWidth, scaledHeight, cut, fit.smartCutPosition);
  else if (!fit.fitThumbnail)
    ThumbnailSize(image, scaledWidth, scaledHeight);

  // A kept image of another size belongs to other settings.
  if (resampled && !HasSize(resampled, scaledWidth, scaledHeight)) Drop(resampled, thumb);
  const bool scaledAnew = resampled == nullptr;
  if (scaledAnew) {
    if (notice) notice(context);
    resampled = RequireImage(Resample(image, scaledWidth, scaledHeight, false));
  }
  thumb = smartCut ? RequireImage(CropDib(resampled, &cut)) : resampled;
  return scaledAnew;
}

void ReleaseThumbnailImages(BITMAPINFOHEADER*& resampled, BITMAPINFOHEADER*& thumb) {
  Drop(thumb, resampled);
  Drop(resampled, nullptr);
}

void WriteThumbnail(BITMAPINFOHEADER* image, TWriteInfo& settings, const TThumbnailFit& fit,
                    TOmbrelStream& stream, BITMAPINFOHEADER*& resampled, BITMAPINFOHEADER*& thumb) {
  try {
    ProduceThumbnail(image, settings.thumbWidth, settings.thumbHeight, fit, false, resampled, thumb);
    const uint64_t imageSize = static_cast<uint64_t>(DibStride(thumb->biWidth, thumb->biBitCount)) *
                               static_cast<uint64_t>(thumb->biHeight);
    LockedBlock reconstruction(plat::MemAllocLocked(plat::kMemMoveable, imageSize));
    if (!reconstruction.as<void>()) ThrowError(ombj::kErrNoMemory);
    TNim encoder(reinterpret_cast<BITMAPINFO*>(thumb), nullptr, new BorrowedStream(stream),
                 reconstruction.as<void>());
    encoder.Write(settings);
  } catch (...) {
    ReleaseThumbnailImages(resampled, thumb);
    throw;
  }
  ReleaseThumbnailImages(resampled, thumb);
}

std::string ThumbnailFileName(const std::string& outputPath, const std::string& suffix) {
  size_t nameStart = outputPath.size();
  while (nameStart > 0 && !IsSeparator(outputPath[nameStart - 1])) --nameStart;
  const size_t dot = outputPath.find('.', nameStart);
  const std::string name = outputPath.substr(0, dot) + suffix + ".jpg";
  return SameNameIgnoringCase(name, outputPath) ? std::string() : name;
}

bool SmartCutAlongWidth(const BITMAPINFOHEADER* thumb, const BITMAPINFOHEADER* image) {
  if (!thumb || !image) ThrowError(ombj::kErrNoMemory);
  return Aspect(thumb) > Aspect(image);
}
