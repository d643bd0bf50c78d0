// The test host's log texts.
#include "session_log_text.h"

#include <sstream>

namespace testhost {

std::string RectText(const host::Rect& rect) {
  std::ostringstream out;
  out << rect.top << ',' << rect.left << ',' << rect.bottom << ',' << rect.right;
  return out.str();
}

// The length is tested before the character is read, so text needs no terminating NUL, and a
// length of 0 gives just the two quotes. A tab or other control character passes through
// unchanged.
std::string Quoted(const char* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length && text[i]; ++i) {
    char c = text[i];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace testhost
