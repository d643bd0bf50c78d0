// The thumbnail page's rules that need no window: which typed sides count
// and what the ends of the smart-cut slider are called. Portable, tested
// natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dialog {

// Thumbnail sides typed below this are ignored.
constexpr int32_t kMinThumbnailSide = 10;

// The side a typed value sets, or -1 when the value is ignored (below
// kMinThumbnailSide); above the image's side it is limited to it.
int32_t TypedThumbnailSide(int32_t typed, int32_t imageSide);

// The thumbnail name expansion as a pure name fragment, whether it was
// typed, recorded or stored: path separators, drive and stream colons,
// the other characters no file name may hold and every ".." are dropped,
// so that the thumbnail's name stays in the image's folder ("\\..\\small"
// gives "small").
std::string ThumbnailNameFragment(const std::string& expansion);

// The fragment of the text in from[0..size) (up to its first NUL) into
// to[0..size), the rest zero: a fragment is never longer than its text.
// from and to may be the same field.
void StoreThumbnailNameFragment(const char* from, char* to, size_t size);

// The names of the smart-cut slider's ends: along the width "Left" and
// "Right", along the height "Top" and "Bottom".
struct CutEndNames {
  const char* start;
  const char* end;
};
CutEndNames CutEndNamesFor(bool alongWidth);

}  // namespace dialog
