/*
 * Reads a line with getc until LF or end of input, dropping a trailing CR.
 */
#include "platform/secret_input.h"

bool readInputLine(std::FILE* in, std::string& value) {
  value.clear();
  bool any = false;
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    value.push_back(static_cast<char>(c));
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return any;
}
