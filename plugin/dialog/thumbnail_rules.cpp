/*
 * Turns typed sides and name expansions into values the page can store, and picks the slider's end
 * names, all in functions that keep no state.
 */
#include "dialog/thumbnail_rules.h"

#include <algorithm>
#include <cstring>

namespace dialog {

int32_t TypedThumbnailSide(int32_t typed, int32_t imageSide) {
  if (typed < kMinThumbnailSide) return -1;
  return std::min(typed, imageSide);
}

std::string ThumbnailNameFragment(const std::string& expansion) {
  std::string fragment;
  // Characters are filtered before the dots are searched: ".:." becomes ".." only once its colon
  // is gone.
  for (char c : expansion) {
    const bool control = static_cast<unsigned char>(c) < 0x20;
    if (!control && std::string("\\/:<>\"|?*").find(c) == std::string::npos) fragment += c;
  }
  // Dropping one ".." can join two dots into another: repeat until none is left.
  for (size_t dots = fragment.find(".."); dots != std::string::npos; dots = fragment.find(".."))
    fragment.erase(dots, 2);
  return fragment;
}

void StoreThumbnailNameFragment(const char* from, char* to, size_t size) {
  if (size == 0) return;
  // The fragment is complete before to is cleared, which lets both be one field. At most size - 1
  // bytes are read, so a final zero remains.
  const std::string fragment = ThumbnailNameFragment(std::string(from, strnlen(from, size - 1)));
  std::memset(to, 0, size);
  std::memcpy(to, fragment.data(), fragment.size());
}

CutEndNames CutEndNamesFor(bool alongWidth) {
  return alongWidth ? CutEndNames{"Left", "Right"} : CutEndNames{"Top", "Bottom"};
}

}  // namespace dialog
