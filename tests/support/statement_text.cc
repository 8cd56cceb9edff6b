/*
 * Splits a logged multi-statement text into its statements and upper-cases the verb each one
 * begins with.
 */
#include "tests/support/statement_text.h"

#include <cctype>

namespace {

std::string withoutLeadingBlanks(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

std::vector<std::string> splitStatements(const std::string& text) {
  std::vector<std::string> statements;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Inside a quote, a backslash skips the next character, so \' does not end the value. ''
    // toggles twice, so the value stays open.
    if (quoted && text[i] == '\\') {
      ++i;
    } else if (text[i] == '\'') {
      quoted = !quoted;
    } else if (!quoted && text[i] == ';') {
      statements.push_back(withoutLeadingBlanks(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The piece after the last ';' is always added, so a text ending in ';' gives an empty last
  // statement.
  statements.push_back(withoutLeadingBlanks(text.substr(start)));
  return statements;
}

std::string statementVerb(const std::string& statement) {
  std::string verb;
  for (const char c : statement) {
    // The verb stops at the first non-letter: "insert into" gives "INSERT".
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    verb += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return verb;
}
