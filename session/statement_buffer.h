// Statement texts in fixed buffers, and values made safe to stand between
// their quotes.
#pragma once

#include <cstddef>

#include "common/fixed_text.h"
#include "session/session.h"

// Formats a statement of session into buffer. A text that does not fit, its
// terminator included, closes the session and ends the process at once with
// exit code 1 and no message: no statement is ever sent cut short.
void formatStatement(Session& session, char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The same for a statement that is only prepared ahead of its turn: false
// when it does not fit, so that the statement is formatted again, with the
// consequence above, when its turn comes.
bool tryFormatStatement(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Ends the process as formatStatement does, for a statement that was
// prepared ahead (tryFormatStatement) and does not fit when its turn comes.
[[noreturn]] void endForStatementTooLong(Session& session);

// A field's text escaped for the session, to be put between single quotes:
// an apostrophe or a backslash in it is stored and compared exactly as given
// and can never change the statement. Sized for the worst case of its field.
template <std::size_t Width>
class QuotedValue {
 public:
  QuotedValue(Session& session, const FixedText<Width>& value) {
    session.escapeText(value.view(), text_, sizeof text_);
  }
  const char* c_str() const { return text_; }

 private:
  char text_[2 * (Width - 1) + 1] = {};
};
