// The robot's script text: words, quotes, variables, calc expressions and
// the quoting of a started program's arguments.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_text.h"
#include "target_process.h"

namespace {

struct SplitCase {
  const char* name;
  const char* line;
  std::vector<std::string> words;
};

TEST(RobotScriptText, SplitsWordsQuotesAndComments) {
  const SplitCase cases[] = {
      {"blank line", "   \t ", {}},
      {"comment only", "# set-text 1 2", {}},
      {"plain words", "slider 1064  40", {"slider", "1064", "40"}},
      {"quoted blanks", "expect-text 1023 \" 12,345 Kb \"", {"expect-text", "1023", " 12,345 Kb "}},
      {"empty quoted word", "set-text 1056 \"\"", {"set-text", "1056", ""}},
      {"escapes", R"(m "a\nb \"q\" c\\d\te")", {"m", "a\nb \"q\" c\\d\te"}},
      {"hash inside quotes", "echo \"#1\" # a comment", {"echo", "#1"}},
      {"trailing comment", "click 1 # OK", {"click", "1"}},
      {"carriage return", "close\r", {"close"}},
      {"plain backslashes", R"(run "HKLM\software\x y" C:\a)", {"run", "HKLM\\software\\x y", "C:\\a"}},
  };
  for (const SplitCase& test : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(robot::SplitWords(test.line, &words, &error)) << test.name << ": " << error;
    EXPECT_EQ(words, test.words) << test.name;
  }
}

TEST(RobotScriptText, RefusesBrokenQuotes) {
  // The first quote is never closed, the second line stops after a backslash with nothing to
  // escape, and the third has a letter directly against the closing quote.
  const char* lines[] = {"echo \"open", "echo \"ends in a backslash\\", "echo \"a\"b"};
  for (const char* line : lines) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(robot::SplitWords(line, &words, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(RobotScriptText, ExpandsVariables) {
  const std::map<std::string, std::string> variables = {{"BIN", "/b"}, {"pane.x", "12"}, {"empty", ""}};
  std::string out, error;
  ASSERT_TRUE(robot::ExpandVariables("${BIN}/x.exe", variables, &out, &error)) << error;
  EXPECT_EQ(out, "/b/x.exe");
  // At this point out still holds /b/x.exe, so the exact match below also shows that a call
  // replaces the contents instead of appending.
  ASSERT_TRUE(robot::ExpandVariables("${pane.x},${pane.x}${empty}!", variables, &out, &error)) << error;
  EXPECT_EQ(out, "12,12!");
  ASSERT_TRUE(robot::ExpandVariables("no $ {braces}", variables, &out, &error)) << error;
  EXPECT_EQ(out, "no $ {braces}");
  // An unknown name is an error that names it, unlike a known variable whose value is empty, which
  // simply adds nothing.
  EXPECT_FALSE(robot::ExpandVariables("${missing}", variables, &out, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(robot::ExpandVariables("${BIN", variables, &out, &error));
}

TEST(RobotScriptText, QuotesReportsAsAScriptWouldWriteThem) {
  EXPECT_EQ(robot::Quoted(" 12 Kb "), "\" 12 Kb \"");
  EXPECT_EQ(robot::Quoted("a\nb"), "\"a\\nb\"");
  EXPECT_EQ(robot::Quoted("say \"x\" \\"), "\"say \\\"x\\\" \\\\\"");
  // What Quoted writes, SplitWords reads back.
  std::vector<std::string> words;
  std::string error;
  const std::string text = "two\nlines \"quoted\" back\\slash";
  ASSERT_TRUE(robot::SplitWords("echo " + robot::Quoted(text), &words, &error)) << error;
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1], text);
}

struct CalcCase {
  const char* expression;
  long long value;
};

TEST(RobotScriptText, EvaluatesIntegerExpressions) {
  // Division truncates toward zero, so -7/2 is -3 and not -4. Equal operators group from the left:
  // 10-4-3 is 3, where grouping from the right would give 9, and 100/10/5 is 2 instead of 50.
  const CalcCase cases[] = {
      {"42", 42},          {"2+3*4", 14},        {"(2+3)*4", 20},     {"2000-340", 1660},
      {"-7/2", -3},        {"7%3", 1},           {"--5", 5},          {" ( 1 + 2 ) * - 3 ", -9},
      {"1660/2-1", 829},   {"10-4-3", 3},        {"100/10/5", 2},
  };
  for (const CalcCase& test : cases) {
    long long value = 0;
    std::string error;
    EXPECT_TRUE(robot::EvaluateInteger(test.expression, &value, &error)) << test.expression << ": " << error;
    EXPECT_EQ(value, test.value) << test.expression;
  }
  // Both "2 3" and "1)" begin with a valid expression and fail on what is left over: the whole
  // text has to be consumed.
  const char* bad[] = {"", "1+", "(1", "1)", "4/0", "5%0", "2 3", "x"};
  for (const char* expression : bad) {
    long long value = 0;
    std::string error;
    EXPECT_FALSE(robot::EvaluateInteger(expression, &value, &error)) << expression;
  }
}

TEST(RobotScriptText, QuotedArgumentsComeBackWhole) {
  // Windows treats backslashes specially only before a quote, so a trailing one must be doubled
  // when the argument is wrapped in quotes. The empty argument needs quotes to exist at all.
  const std::vector<std::string> arguments = {
      "plain", "with blank", "", "quote\"inside", "trailing\\", "blank and trailing\\", "a\\\\\"b", "C:\\dir\\"};
  std::string line = "program.exe";
  for (const std::string& argument : arguments) line += " " + robot::QuoteArgument(argument);
  std::wstring wide(line.begin(), line.end());
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  // The program name takes slot 0, hence one more than the arguments and the i + 1 below. A wrong
  // count must stop here, before the loop indexes past the parsed list.
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::wstring back(parsed[i + 1]);
    EXPECT_EQ(std::string(back.begin(), back.end()), arguments[i]) << line;
  }
  // The pointers and their strings share one block, so a single LocalFree releases them.
  LocalFree(parsed);
}

}  // namespace
