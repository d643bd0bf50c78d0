// The text side of robot scripts: splitting a line into words, replacing
// ${NAME} by a variable's value, and integer arithmetic for calc.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace robot {

// Words are separated by blanks; a word in double quotes may hold blanks
// and the escapes \" \\ \n \t (any other backslash stays one, as in a
// registry path); # outside quotes starts a comment. False with a reason
// in *error for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// Replaces every ${NAME} by its value. False with a reason in *error when
// a name has no value or a brace is not closed.
bool ExpandVariables(const std::string& word, const std::map<std::string, std::string>& variables,
                     std::string* expanded, std::string* error);

// Integer expression with + - * / % and parentheses (division truncates
// toward zero, as in C). False with a reason in *error.
bool EvaluateInteger(const std::string& expression, long long* value, std::string* error);

// text in double quotes for a report, with \n, \" and \\ escaped as a
// script would write them.
std::string Quoted(const std::string& text);

// A whole decimal integer, optionally signed.
bool ParseInteger(const std::string& text, long long* value);

}  // namespace robot
