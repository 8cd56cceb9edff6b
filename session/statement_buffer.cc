/*
 * Formats statement texts into caller buffers through one vsnprintf check. formatStatement ends
 * the process on overflow; tryFormatStatement only reports it.
 */
#include "session/statement_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

bool formatInto(char* buffer, std::size_t size, const char* format, va_list args) {
  const int length = std::vsnprintf(buffer, size, format, args);
  // The text fits only when its full length is below size: with size 10, nine characters fit and
  // ten do not. A negative (encoding) result also counts as not fitting.
  return length >= 0 && static_cast<std::size_t>(length) < size;
}

}  // namespace

void endForStatementTooLong(Session& session) {
  // Closes first, so the server sees the client leave and rolls back what was not committed.
  session.close();
  std::exit(1);
}

void formatStatement(Session& session, char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool fits = formatInto(buffer, size, format, args);
  va_end(args);
  if (!fits) endForStatementTooLong(session);
}

bool tryFormatStatement(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool fits = formatInto(buffer, size, format, args);
  va_end(args);
  return fits;
}
