#include "inserts/insert_text.h"

#include <cstring>

#include "session/server_session.h"
#include "session/statement_buffer.h"

namespace {

char bookingStatement[kBookingStatementSize];

}  // namespace

bool formatBookingValues(const BookingRecord& booking, const char* quotedDesignator, char* buffer,
                         std::size_t size) {
  const QuotedValue personnelNumber(booking.personnelNumber);
  const QuotedValue date(booking.bookingDate);
  const QuotedValue time(booking.bookingTime);
  const QuotedValue costCentre(booking.costCentre);
  return tryFormatStatement(buffer, size, kBookingValuesFormat, personnelNumber.c_str(), date.c_str(),
                            date.c_str(), time.c_str(), quotedDesignator, costCentre.c_str());
}

bool formatBookingInsert(const BookingRecord& booking, const Designator& designator) {
  constexpr std::size_t kHead = sizeof kBookingInsertHead - 1;
  std::memcpy(bookingStatement, kBookingInsertHead, kHead);
  const QuotedValue quotedDesignator(designator);
  return formatBookingValues(booking, quotedDesignator.c_str(), bookingStatement + kHead,
                             sizeof bookingStatement - kHead);
}

const char* bookingInsertText() { return bookingStatement; }

int SQLInsertQvs321Bch(const BookingRecord& booking, const Designator& designator) {
  if (!formatBookingInsert(booking, designator)) endForStatementTooLong();
  QueryCursor cursor(bookingStatement);
  const int result = dbExecute(cursor);
  if (result == 0) dbFreeResult(cursor);
  return result;
}
