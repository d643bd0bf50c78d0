// The progressive scan scripts (T.81 G.1.1), chosen by the luminance
// quality: spectral selection alone for the coarse settings, spectral
// selection with successive approximation for the finer ones. Only the DC
// scans of colour images are interleaved.
#include <algorithm>
#include <iterator>

#include "ombjplug/nim.h"

namespace {

// These values go into the component slots of a scan, and gray images use only Y.
constexpr int16_t Y = 0, Cb = 1, Cr = 2;

// The arguments run first and last zigzag position, then previous and new point transform.
// Progressive AC scans may hold one component only, so the tables call this for position 0 alone.
constexpr scan_info AllComponents(int16_t ss, int16_t se, int16_t ah, int16_t al) {
  return scan_info{3, {Y, Cb, Cr}, ss, se, ah, al};
}
// The leading 1 marks how many slots count. The two zeros after it are filler, although 0 is also
// the value of Y.
constexpr scan_info OneComponent(int16_t component, int16_t ss, int16_t se, int16_t ah, int16_t al) {
  return scan_info{1, {component, 0, 0}, ss, se, ah, al};
}

// Colour, lumQuality < 50.
constexpr scan_info kColorFine[] = {
    AllComponents(0, 0, 0, 1), OneComponent(Y, 1, 5, 0, 2),  OneComponent(Cr, 1, 63, 0, 1), OneComponent(Cb, 1, 63, 0, 1),
    OneComponent(Y, 6, 63, 0, 2),       OneComponent(Y, 1, 63, 2, 1), AllComponents(0, 0, 1, 0),
    OneComponent(Cr, 1, 63, 1, 0),      OneComponent(Cb, 1, 63, 1, 0), OneComponent(Y, 1, 63, 1, 0),
};
// Colour, 50 <= lumQuality < 80.
constexpr scan_info kColorMedium[] = {
    AllComponents(0, 0, 0, 0), OneComponent(Y, 1, 5, 0, 1),  OneComponent(Cr, 1, 63, 0, 0),
    OneComponent(Cb, 1, 63, 0, 0),      OneComponent(Y, 6, 63, 0, 1), OneComponent(Y, 1, 63, 1, 0),
};
// Colour, lumQuality >= 80.
constexpr scan_info kColorCoarse[] = {
    AllComponents(0, 0, 0, 0), OneComponent(Y, 1, 63, 0, 0), OneComponent(Cr, 1, 63, 0, 0), OneComponent(Cb, 1, 63, 0, 0),
};
// Gray, the same three ranges.
constexpr scan_info kGrayFine[] = {
    OneComponent(Y, 0, 0, 0, 1),  OneComponent(Y, 1, 5, 0, 2), OneComponent(Y, 6, 63, 0, 2),
    OneComponent(Y, 1, 63, 2, 1), OneComponent(Y, 0, 0, 1, 0), OneComponent(Y, 1, 63, 1, 0),
};
// A band first appears with ah 0, and a later scan over it must have ah equal to the al sent
// before. An AC value of 5 goes out as 5 >> 1 = 2, and the last scan supplies the remaining bit 1.
constexpr scan_info kGrayMedium[] = {
    OneComponent(Y, 0, 0, 0, 0), OneComponent(Y, 1, 5, 0, 1), OneComponent(Y, 6, 63, 0, 1), OneComponent(Y, 1, 63, 1, 0),
};
// With al 0 in both scans the values are complete at once, so no refinement follows.
constexpr scan_info kGrayCoarse[] = {
    OneComponent(Y, 0, 0, 0, 0),
    OneComponent(Y, 1, 63, 0, 0),
};

// N is deduced from the array, so the returned count follows a table when scans are added or
// removed. The target must have room for the longest script, which is kColorFine with 10 scans.
template <size_t N>
int32_t CopyScript(const scan_info (&script)[N], scan_info* target) {
  std::copy(std::begin(script), std::end(script), target);
  return static_cast<int32_t>(N);
}

}  // namespace

// Needs lum_quality and is_gray to be set beforehand. The limits belong to the upper range: 50
// selects a medium script and 80 a coarse one. Entries of scan_script past num_scans are left as
// they were.
void TNim::InitProgrScript() {
  const int32_t q = lum_quality;
  if (is_gray)
    num_scans = q < 50 ? CopyScript(kGrayFine, scan_script)
                : q < 80 ? CopyScript(kGrayMedium, scan_script)
                         : CopyScript(kGrayCoarse, scan_script);
  else
    num_scans = q < 50 ? CopyScript(kColorFine, scan_script)
                : q < 80 ? CopyScript(kColorMedium, scan_script)
                         : CopyScript(kColorCoarse, scan_script);
}
