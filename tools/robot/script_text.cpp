// Script words, variables and calc expressions.
#include "script_text.h"

#include <cctype>
#include <cstdlib>

namespace robot {
namespace {

// Turns script text into values in separate steps: a line into words, ${NAME} into its value, and
// digits or an expression into a number. Failures come back as false, with a reason in *error
// except from ParseInteger. Nothing is kept between calls: an ExpressionParser lives for one
// EvaluateInteger call, and its methods share only the position pos_, which moves forward through
// the text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Recursive descent over: sum := product (('+'|'-') product)*,
// product := unary (('*'|'/'|'%') unary)*, unary := '-' unary | atom,
// atom := number | '(' sum ')'.
class ExpressionParser {
 public:
  explicit ExpressionParser(const std::string& text) : text_(text) {}

  bool Parse(long long* value, std::string* error) {
    if (!Sum(value)) {
      *error = error_;
      return false;
    }
    // Sum stops at the first character it cannot use, so anything left over is an error: "2 3"
    // fails at the 3.
    SkipBlanks();
    if (pos_ != text_.size()) {
      *error = "unexpected '" + text_.substr(pos_, 1) + "' in \"" + text_ + "\"";
      return false;
    }
    return true;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  // Returns false so that a rule can report and give up in one statement; each caller passes the
  // false upward.
  bool Fail(const std::string& reason) {
    error_ = reason + " in \"" + text_ + "\"";
    return false;
  }
  // Folding each product into *value at once makes the operators group from the left: 10-4-3 goes
  // 10, 6, 3.
  bool Sum(long long* value) {
    if (!Product(value)) return false;
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return true;
      const char op = text_[pos_++];
      long long right = 0;
      if (!Product(&right)) return false;
      *value = op == '+' ? *value + right : *value - right;
    }
  }
  // Sum calls this for each operand, so products are finished first: in 2+3*4 the right side
  // arrives as 12. Equal operators go from the left, so 7/2*2 is 3*2 = 6.
  bool Product(long long* value) {
    if (!Unary(value)) return false;
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size() || (text_[pos_] != '*' && text_[pos_] != '/' && text_[pos_] != '%')) {
        return true;
      }
      const char op = text_[pos_++];
      long long right = 0;
      if (!Unary(&right)) return false;
      if (op == '*') {
        *value *= right;
      } else if (right == 0) {
        // Tested before the division for both / and %, since either by zero is undefined in C++.
        return Fail("division by zero");
      } else {
        *value = op == '/' ? *value / right : *value % right;
      }
    }
  }
  // The minus applies before any * / or %, so -7/2 divides -7 and gives -3. Calling itself lets
  // --5 and 2*-3 through.
  bool Unary(long long* value) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      if (!Unary(value)) return false;
      *value = -*value;
      return true;
    }
    return Atom(value);
  }
  bool Atom(long long* value) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      // Starts again at the lowest precedence, so a whole sum may stand inside the parentheses.
      if (!Sum(value)) return false;
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != ')') return Fail("missing ')'");
      ++pos_;
      return true;
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (start == pos_) return Fail("number expected");
    // Any 18 digits fit in a long long, whose maximum has 19, so strtoll cannot overflow.
    if (pos_ - start > 18) return Fail("number too long");
    *value = std::strtoll(text_.substr(start, pos_ - start).c_str(), nullptr, 10);
    return true;
  }

  // A reference, not a copy: the string must outlive the parser, as it does in EvaluateInteger.
  const std::string& text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Looked at only where a word would begin, so a#b stays one word while "a #b" ends after a.
    if (i >= line.size() || line[i] == '#') return true;
    std::string word;
    // A quote is special only as the first character of a word; later in an unquoted word it is
    // kept as it is.
    if (line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          *error = "unterminated quote";
          return false;
        }
        char c = line[i++];
        if (c == '"') break;
        if (c == '\\') {
          if (i >= line.size()) {
            *error = "unterminated quote";
            return false;
          }
          const char escaped = line[i];
          // A known escape steps over its second character. Otherwise i stays, and the next round
          // reads that character normally, so \S yields both characters.
          switch (escaped) {
            case '"': c = '"'; ++i; break;
            case '\\': c = '\\'; ++i; break;
            case 'n': c = '\n'; ++i; break;
            case 't': c = '\t'; ++i; break;
            default: break;  // a plain backslash, as in a registry path
          }
        }
        word += c;
      }
      // "a"b is refused rather than joined or split, but a comment may follow the quote directly.
      if (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
        *error = "a blank must follow a closing quote";
        return false;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    // Reached for "" too, so a script can pass an empty argument.
    words->push_back(word);
  }
}

bool ExpandVariables(const std::string& word, const std::map<std::string, std::string>& variables,
                     std::string* expanded, std::string* error) {
  // Cleared before word is read, so expanded must not be the same string as word.
  expanded->clear();
  size_t i = 0;
  while (i < word.size()) {
    if (word.compare(i, 2, "${") != 0) {
      *expanded += word[i++];
      continue;
    }
    const size_t close = word.find('}', i + 2);
    if (close == std::string::npos) {
      *error = "unclosed ${ in \"" + word + "\"";
      return false;
    }
    const std::string name = word.substr(i + 2, close - i - 2);
    auto found = variables.find(name);
    if (found == variables.end()) {
      *error = "no variable " + name;
      return false;
    }
    *expanded += found->second;
    // Goes on after the brace in word, so an inserted value is not searched for ${ again and
    // cannot cause endless expansion.
    i = close + 1;
  }
  return true;
}

bool EvaluateInteger(const std::string& expression, long long* value, std::string* error) {
  return ExpressionParser(expression).Parse(value, error);
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool ParseInteger(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 19) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A sign alone is no number.
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j) {
    // Checked here because strtoll would silently stop at the first other character and read 12ab
    // as 12.
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace robot
