// Robot commands about what is on the screen: control rectangles,
// screenshots, and comparing a control's picture with an image file (the
// image an application says it shows, dumped by the application itself).
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "image_file_reader.h"
#include "robot.h"
#include "window_picture.h"
#include "window_search.h"

namespace robot {
namespace {

// Where two grabs of one window differ inside part, for a picture that did
// not settle: " (N pixels at x,y WxH changed between the last grabs)".
std::string ChangedPart(const Picture& before, const Picture& after, const RECT& part) {
  // Both pictures are read at the same coordinates below, so they must be of one size before any
  // pixel is compared.
  if (before.width != after.width || before.height != after.height) return " (the window changed its size)";
  // The part is cut to the picture first, because a control may reach past the edge of its window
  // and Pixel must not be asked for such places.
  const int left = std::max(0, static_cast<int>(part.left)), top = std::max(0, static_cast<int>(part.top));
  const int right = std::min(after.width, static_cast<int>(part.right));
  const int bottom = std::min(after.height, static_cast<int>(part.bottom));
  long changed = 0;
  // The bounds start inside out, so the first changed pixel sets all four sides through min and
  // max. With a part of 0,0 to 100,50 and one change at 10,5 they go from 100,50,0,0 to 10,5,11,6,
  // which is reported as 1x1 at 10,5.
  RECT bounds{right, bottom, left, top};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (std::equal(before.Pixel(x, y), before.Pixel(x, y) + 3, after.Pixel(x, y))) continue;
      ++changed;
      bounds = RECT{std::min<LONG>(bounds.left, x), std::min<LONG>(bounds.top, y), std::max<LONG>(bounds.right, x + 1),
                    std::max<LONG>(bounds.bottom, y + 1)};
    }
  }
  // Without this return the inside-out bounds would be printed, with a negative width and height.
  if (changed == 0) return " (the last grabs agree: it settled only now)";
  std::ostringstream text;
  text << " (" << changed << " pixels at " << bounds.left << "," << bounds.top << " " << bounds.right - bounds.left
       << "x" << bounds.bottom - bounds.top << " changed between the last grabs)";
  return text.str();
}

// The result of one Compare call. A differing of 0 proves a match only together with a compared
// above 0, since pixels outside the image or the picture are not counted at all. The first
// position counts from the region's corner and stays -1,-1 while nothing differs.
struct Comparison {
  long long compared = 0;
  long long differing = 0;
  int largest = 0;  // largest difference of one channel
  int firstX = -1, firstY = -1;
};

// The region of the picture to compare: the control's client area without
// inset pixels on every side.
RECT InnerRegion(HWND root, HWND control, long long inset) {
  RECT region = ClientRectWithin(root, control);
  // Negative amounts make InflateRect shrink the rectangle on each side: an inset of 2 turns
  // 100x20 into 96x16. An inset of more than half the size leaves right below left; the loops of
  // Compare then do not run, and FindImage refuses the region.
  InflateRect(&region, -static_cast<int>(inset), -static_cast<int>(inset));
  return region;
}

// Compares region of shot (client-relative pixel x, y at region.left + x)
// with image pixel (x + dx, y + dy) where that lies inside the image.
// stopAtFirst: only whether all agree matters.
Comparison Compare(const Picture& shot, const RECT& region, const image_reader::LoadedImage& image, long long dx,
                   long long dy, int tolerance, bool stopAtFirst) {
  Comparison result;
  for (LONG y = region.top; y < region.bottom; ++y) {
    for (LONG x = region.left; x < region.right; ++x) {
      // With dx = 5 the region's first column is held against image column 5; with dx = -3 its
      // first three columns fall left of the image and are skipped.
      const long long ix = x - region.left + dx, iy = y - region.top + dy;
      if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
      // The region can reach beyond the grabbed picture, and such pixels are left out of the count
      // instead of being read.
      if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
      const uint8_t* screen = shot.Pixel(x, y);  // blue, green, red
      // Image rows follow each other without padding, three bytes a pixel: for a width of 10,
      // pixel 2,1 starts at byte (1 * 10 + 2) * 3 = 36. The cast keeps the product in size_t.
      const uint8_t* want = image.rgb.data() + (static_cast<size_t>(iy) * image.width + ix) * 3;
      int difference = 0;
      // The screen has blue first and the image red first, so index 2 - c pairs the same channels.
      // The pixel's difference is that of its worst channel, not a sum.
      for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(screen[2 - c] - want[c]));
      ++result.compared;
      if (difference > tolerance) {
        if (result.differing == 0) {
          result.firstX = static_cast<int>(x - region.left);
          result.firstY = static_cast<int>(y - region.top);
        }
        ++result.differing;
        // An early return leaves the counts partial and this pixel out of largest, so a caller
        // that stops at the first difference can use only whether differing is 0.
        if (stopAtFirst) return result;
      }
      result.largest = std::max(result.largest, difference);
    }
  }
  return result;
}

// Turns the reader's false result into CommandFailed with the reader's own message, so callers go
// on only with a loaded image.
image_reader::LoadedImage LoadImage(const std::string& path) {
  image_reader::LoadedImage image;
  std::string error;
  if (!image_reader::LoadImageFile(path, &image, &error)) throw CommandFailed(error);
  return image;
}

// A picture saved by screenshot, read back as the screen it showed.
Picture PictureFromFile(const std::string& path) {
  const image_reader::LoadedImage image = LoadImage(path);
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.bgr.resize(image.rgb.size());
  // Swaps red and blue, because Picture keeps blue first while the loaded image keeps red first.
  // Compare relies on that order.
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    picture.bgr[i] = image.rgb[i + 2];
    picture.bgr[i + 1] = image.rgb[i + 1];
    picture.bgr[i + 2] = image.rgb[i];
  }
  return picture;
}

// For a selector shorter than five characters compare looks at what there is and finds it unequal,
// so no length check is needed. Look cuts off the same five characters.
bool IsSavedPicture(const std::string& selector) { return selector.compare(0, 5, "file:") == 0; }

long long NonNegative(const std::string& text, long long limit) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a number: "12px" stops at p and is refused. Empty text needs its own
  // test, since there the end pointer also stands on the closing zero. A number too big for long
  // long comes back as the largest one and fails the limit of 255 or 1000 used here.
  if (text.empty() || *end != '\0' || value < 0 || value > limit) {
    throw CommandFailed("a number from 0 to " + std::to_string(limit) + " expected: " + text);
  }
  return value;
}

}  // namespace

void Robot::Rect(const Words& args) {
  HWND root = Window();
  HWND control = Control(args[0], false);
  const RECT outer = RectWithin(root, control);
  const RECT client = ClientRectWithin(root, control);
  log_ << "  rect " << args[0] << ": window " << outer.left << " " << outer.top << " " << outer.right - outer.left
       << "x" << outer.bottom - outer.top << ", client " << client.left << " " << client.top << " "
       << client.right - client.left << "x" << client.bottom - client.top << std::endl;
  // The variables are set only when a second word gives their prefix; otherwise the rectangles are
  // just logged.
  if (args.size() > 1) {
    const std::string& name = args[1];
    SetVariable(name + ".x", std::to_string(outer.left));
    SetVariable(name + ".y", std::to_string(outer.top));
    SetVariable(name + ".width", std::to_string(outer.right - outer.left));
    SetVariable(name + ".height", std::to_string(outer.bottom - outer.top));
    SetVariable(name + ".client_x", std::to_string(client.left));
    SetVariable(name + ".client_y", std::to_string(client.top));
    SetVariable(name + ".client_width", std::to_string(client.right - client.left));
    SetVariable(name + ".client_height", std::to_string(client.bottom - client.top));
  }
}

void Robot::WaitUntilPainted(HWND root) {
  Expect(options_.timeoutMs, "the window painted", [&](std::string* found) {
    // WM_NULL asks the window to do nothing, so sending it changes nothing in the picture that is
    // grabbed later.
    Send(root, WM_NULL, 0, 0);
    HWND waiting = VisibleWindowAwaitingPaint(root);
    if (waiting) *found = "a window of class " + ClassNameOf(waiting) + " still to be painted";
    return waiting == nullptr;
  });
}

// Waits for painting before grabbing, so that an unpainted window is not taken for a settled one.
// Screenshot uses this strict form, which throws when the picture does not settle; Look goes on
// with the last grab instead.
Picture Robot::SettledPicture(HWND root, const RECT& watched) {
  WaitUntilPainted(root);
  Picture picture;
  if (!GrabSettledWindow(root, options_.timeoutMs, &picture, 50, nullptr, &watched)) {
    // A width of 0 means that no grab succeeded. This is tested first, as the checks below need a
    // picture to look at.
    if (!picture.width) throw CommandFailed("the window cannot be grabbed");
    // What stays one colour is not a picture that keeps changing: nothing
    // drawn yet, or a window of a program of another Wine server (which
    // the robot cannot list) lies over it.
    if (CountColours(picture) == 1) {
      throw CommandFailed("the window showed one colour only: not painted, or covered by another window");
    }
    Picture again;
    // One more grab is set against the last one to tell where the change is. If it fails, the
    // message goes out without that detail.
    const bool regrabbed = GrabWindow(root, &again);
    throw CommandFailed("the window did not stop changing" + (regrabbed ? ChangedPart(picture, again, watched) : ""));
  }
  return picture;
}

void Robot::Screenshot(const Words& args) {
  HWND root = Window();
  if (args.size() > 2 && args[2] != "client") throw CommandFailed("the third word can only be client");
  RECT part{};
  GetWindowRect(root, &part);
  // Moves the window's rectangle from screen coordinates to those of its own picture: 300,200 to
  // 1100,800 becomes 0,0 to 800,600. This whole window is the part saved when no control is named.
  OffsetRect(&part, -part.left, -part.top);
  if (args.size() > 1) {
    HWND control = Control(args[1], false);
    part = args.size() > 2 ? ClientRectWithin(root, control) : RectWithin(root, control);
  }
  Picture picture = CutOut(SettledPicture(root, part), part);
  const std::string& path = args[0];
  // The length test comes first because size() - 4 would wrap around for a shorter path and make
  // compare throw. Other spellings such as .Png are written as BMP.
  const bool png = path.size() > 4 && (path.compare(path.size() - 4, 4, ".png") == 0 ||
                                       path.compare(path.size() - 4, 4, ".PNG") == 0);
  // The message is set beforehand because WriteBmp takes no error text; WritePng gets the string
  // and can put its own reason there.
  std::string error = "cannot write " + path;
  if (!(png ? WritePng(path, picture, &error) : WriteBmp(path, picture))) throw CommandFailed(error);
  log_ << "  screenshot " << path << ": " << picture.width << "x" << picture.height << ", "
       << CountColours(picture) << " colours" << std::endl;
}

// What a picture command looks at: the control's client area on the screen
// now, or a saved picture as a whole; region leaves out inset pixels.
void Robot::Look(const std::string& selector, long long inset, Picture* shot, RECT* region) {
  // A saved picture is handled before Window() is called, so this branch looks up neither a window
  // nor a control.
  if (IsSavedPicture(selector)) {
    *shot = PictureFromFile(selector.substr(5));
    *region = RECT{0, 0, shot->width, shot->height};
    InflateRect(region, -static_cast<int>(inset), -static_cast<int>(inset));
    return;
  }
  HWND root = Window();
  HWND control = Control(selector, false);
  *region = InnerRegion(root, control, inset);
  WaitUntilPainted(root);
  GrabSettledWindow(root, options_.timeoutMs, shot, 50, nullptr, region);  // else the last grab
}

void Robot::ExpectImage(const Words& args) {
  const image_reader::LoadedImage image = LoadImage(args[1]);
  const long long dx = Integer(args[2]), dy = Integer(args[3]);
  const int tolerance = args.size() > 4 ? static_cast<int>(NonNegative(args[4], 255)) : 0;
  const long long inset = args.size() > 5 ? NonNegative(args[5], 1000) : 0;
  Comparison last;
  // A saved picture does not change while the robot waits, so it gets no settling time.
  const DWORD settle = IsSavedPicture(args[0]) ? 0 : options_.settleMs;
  Expect(settle, "the control to show " + args[1] + " moved by " + args[2] + "," + args[3],
         [&](std::string* found) {
           Picture shot;
           RECT region{};
           Look(args[0], inset, &shot, &region);
           // Every pixel is compared here, not just up to the first difference, because the report
           // gives the count and the largest difference.
           last = Compare(shot, region, image, dx, dy, tolerance, false);
           std::ostringstream report;
           if (last.compared == 0) {
             report << "no pixel of the control over the image";
           } else {
             report << last.differing << " of " << last.compared << " pixels differ by more than " << tolerance
                    << " (largest difference " << last.largest << ", first at " << last.firstX << ","
                    << last.firstY << ")";
           }
           *found = report.str();
           // At least one pixel must have been compared; a control moved wholly off the image has
           // no differences either and must not pass.
           return last.compared > 0 && last.differing == 0;
         });
  log_ << "  " << last.compared << " pixels agree, largest difference " << last.largest << std::endl;
}

void Robot::FindImage(const Words& args) {
  const image_reader::LoadedImage image = LoadImage(args[1]);
  const int tolerance = args.size() > 3 ? static_cast<int>(NonNegative(args[3], 255)) : 0;
  const long long inset = args.size() > 4 ? NonNegative(args[4], 1000) : 0;
  long long foundX = 0, foundY = 0;
  const DWORD settle = IsSavedPicture(args[0]) ? 0 : options_.settleMs;
  Expect(settle, "the control's picture at one place of " + args[1], [&](std::string* found) {
    Picture shot;
    RECT region{};
    Look(args[0], inset, &shot, &region);
    const long long width = region.right - region.left, height = region.bottom - region.top;
    // The region has to lie wholly inside the image at each place tried, so a larger one has no
    // place, and an empty one would fit everywhere.
    if (width <= 0 || height <= 0 || width > image.width || height > image.height) {
      *found = "a region of " + std::to_string(width) + "x" + std::to_string(height) + " for an image of " +
               std::to_string(image.width) + "x" + std::to_string(image.height);
      return false;
    }
    long long places = 0;
    // An image 100 high and a region 30 high give dy from 0 to 70. Both loops end at the second
    // match, since two are enough to know that the place is not unique.
    for (long long dy = 0; dy + height <= image.height && places < 2; ++dy) {
      for (long long dx = 0; dx + width <= image.width && places < 2; ++dx) {
        if (Compare(shot, region, image, dx, dy, tolerance, true).differing == 0) {
          // Only the first match in reading order is kept, so the message about several places
          // names that one.
          if (places == 0) {
            foundX = dx;
            foundY = dy;
          }
          ++places;
        }
      }
    }
    *found = places == 0 ? "no place" : "more than one place (first at " + std::to_string(foundX) + "," +
                                            std::to_string(foundY) + ")";
    // Exactly one place counts as found. A plain region that fits several places fails just like
    // one that fits none.
    return places == 1;
  });
  log_ << "  found at " << foundX << "," << foundY << std::endl;
  if (args.size() > 2) {
    SetVariable(args[2] + ".x", std::to_string(foundX));
    SetVariable(args[2] + ".y", std::to_string(foundY));
  }
}

// Works from the image file alone and needs two words, the path and the prefix of the variables.
void Robot::ImageSize(const Words& args) {
  const image_reader::LoadedImage image = LoadImage(args[0]);
  SetVariable(args[1] + ".width", std::to_string(image.width));
  SetVariable(args[1] + ".height", std::to_string(image.height));
  log_ << "  " << args[0] << ": " << image.width << "x" << image.height << std::endl;
}

}  // namespace robot
