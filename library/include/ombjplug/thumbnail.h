// Thumbnail geometry and resampling: fitting a box to an image's aspect
// ratio, the area-averaging resampler, the smart-cut geometry and cropping.
// They work on packed DIBs (40-byte header, palette, bottom-up rows) of 24-bit
// colour or 8-bit gray; every DIB they return is a new locked global-memory
// block like those of CreateDIB, owned by the caller (free it with FreeDIB).
// Failures are TOBError exceptions.
#pragma once

#include <string>

#include "ombjplug/export.h"
#include "ombjplug/win_types.h"

class TOmbrelStream;
struct TWriteInfo;

// A rectangle of image pixels seen top-down (y = 0 is the top row), right and
// bottom exclusive. It is a Win32 RECT, so SetRect and OffsetRect work on it.
struct CVRect : RECT {
  CVRect() : RECT{0, 0, 0, 0} {}
  CVRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
};

static_assert(sizeof(CVRect) == 16, "CVRect has the RECT layout");

// On entry the box, on return the largest size of the image's aspect ratio
// that fits it (scaling up or down). Every side is at least 1 pixel; a box
// side of 0 counts as 1. A null dib throws TOBError 1005.
OMBJ_API void ThumbnailSize(BITMAPINFOHEADER* dib, unsigned short& width, unsigned short& height);

// A new DIB of width x height (of ThumbnailSize of it when fit is set)
// holding the image scaled with a separable area-averaging filter; sides of 0
// count as 1. Reports progress through ProgressData (percent starts at 0).
// TOBError 1005: null dib or no memory; 1002: not 24-bit colour or 8-bit
// gray, or an image without pixels; 1032: cancelled through ProgressData, in
// which case nothing is returned.
OMBJ_API BITMAPINFOHEADER* Resample(BITMAPINFOHEADER* dib, unsigned short width,
                                    unsigned short height, bool fit);

// On entry the box and the position (0..100; values outside are taken as the
// nearest end), on return the size that covers the box with the image's
// aspect ratio and, in rect, the box-sized cut placed `position` percent
// along the overhang. A null dib throws TOBError 1005.
OMBJ_API void PrepareSmartCrop(BITMAPINFOHEADER* dib, unsigned short& width,
                               unsigned short& height, CVRect& rect, int position);

// A new DIB holding the rectangle of the image, with the source's palette.
// Parts of the rectangle outside the image repeat the image's nearest edge
// pixels, so the result always has the rectangle's size and nothing outside
// the source's rows is read. An empty rectangle gives a DIB without pixels;
// a source without pixels gives a black one.
// TOBError 1005: null dib or rect, or no memory; 1002: not 8 or 24 bits.
OMBJ_API BITMAPINFOHEADER* CropDib(BITMAPINFOHEADER* dib, CVRect* rect);

// --- Producing a thumbnail --------------------------------------------------
// The one production used by the thumbnail page's preview, the export run's
// final write and the command-line tool.

// How a thumbnail is fitted to its box.
struct TThumbnailFit {
  bool fitThumbnail = false;  // off: scaled inside the box keeping the aspect ratio
  bool smartCut = false;      // with fitThumbnail: cover the box and cut (true), or
                              // stretch to exactly the box (false)
  int smartCutPosition = 50;  // 0..100: the part of the overhang that lies before the cut
};

// Called before the image is scaled (the slow step), for a "Processing..."
// note. It must not throw.
typedef void(OMBJ_CDECL* ThumbnailScalingNotice)(void* context);

// Makes the thumbnail of `image` for the box width x height into `thumb`.
// `resampled` holds the scaled image; `thumb` is the same block (no cut) or
// a cut-out of it. Both may come in holding the previous production's
// blocks: the previous thumb is always released; the previous scaled image
// is reused when keepResampled is set and it has the size this production
// scales to, and released otherwise. The thumbnail is exactly the box with
// fitThumbnail set, and inside the box keeping the aspect ratio without it.
// Returns true when the image was scaled anew (notice, when given, was
// called just before). Failures are TOBError exceptions (1005 when a
// scaling or a cut gives no image, and those of Resample and CropDib); the
// members then hold what was made so far, for ReleaseThumbnailImages.
OMBJ_API bool ProduceThumbnail(BITMAPINFOHEADER* image, unsigned short width, unsigned short height,
                               const TThumbnailFit& fit, bool keepResampled,
                               BITMAPINFOHEADER*& resampled, BITMAPINFOHEADER*& thumb,
                               ThumbnailScalingNotice notice = nullptr, void* context = nullptr);

// Frees both members (a block they share once) and sets them to null.
OMBJ_API void ReleaseThumbnailImages(BITMAPINFOHEADER*& resampled, BITMAPINFOHEADER*& thumb);

// The final write of a thumbnail: produces it anew for the box
// settings.thumbWidth x settings.thumbHeight and encodes it with `settings`
// into `stream`, reconstructing into a buffer of the thumbnail's size as a
// preview write does. The stream stays the caller's (neither closed nor
// deleted); resampled and thumb are released on return and on failure.
// Progress goes through ProgressData. Failures are TOBError or TStreamError
// exceptions; 1005 when the reconstruction buffer cannot be allocated.
OMBJ_API void WriteThumbnail(BITMAPINFOHEADER* image, TWriteInfo& settings, const TThumbnailFit& fit,
                             TOmbrelStream& stream, BITMAPINFOHEADER*& resampled,
                             BITMAPINFOHEADER*& thumb);

// The thumbnail's file name beside the image file outputPath: the full path
// with the file-name part (after the last '\', '/' or ':') cut at its first
// '.', then suffix, then ".jpg" ("C:\img\photo.final.jpg" with
// "_thumbnail" gives "C:\img\photo_thumbnail.jpg"; a name without a dot
// stays whole). Empty when that name would be outputPath itself (compared
// without regard to ASCII case, as Windows does): writing it would replace
// the image, so the caller must not write a thumbnail under it.
OMBJ_API std::string ThumbnailFileName(const std::string& outputPath, const std::string& suffix);

// Which way the smart-cut slider moves the cut of `thumb`, a thumbnail of
// `image`: true along the width (its ends are "Left" and "Right"), false
// along the height ("Top" and "Bottom"). A thumbnail relatively taller than
// the image (height / width compared, 1 for a width of 0) was cut from the
// image's width.
OMBJ_API bool SmartCutAlongWidth(const BITMAPINFOHEADER* thumb, const BITMAPINFOHEADER* image);
