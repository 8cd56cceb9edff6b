#include "inserts/insert_text.h"

#include <cstring>

#include "session/statement_buffer.h"

bool formatBookingValues(Session& session, const BookingRecord& booking, const char* quotedDesignator,
                         char* buffer, std::size_t size) {
  const QuotedValue personnelNumber(session, booking.personnelNumber);
  const QuotedValue date(session, booking.bookingDate);
  const QuotedValue time(session, booking.bookingTime);
  const QuotedValue costCentre(session, booking.costCentre);
  return tryFormatStatement(buffer, size, kBookingValuesFormat, personnelNumber.c_str(), date.c_str(),
                            date.c_str(), time.c_str(), quotedDesignator, costCentre.c_str());
}

bool formatBookingInsert(Session& session, const BookingRecord& booking, const Designator& designator,
                         char (&buffer)[kBookingStatementSize]) {
  constexpr std::size_t kHead = sizeof kBookingInsertHead - 1;
  std::memcpy(buffer, kBookingInsertHead, kHead);
  const QuotedValue quotedDesignator(session, designator);
  return formatBookingValues(session, booking, quotedDesignator.c_str(), buffer + kHead,
                             sizeof buffer - kHead);
}

int SQLInsertQvs321Bch(Session& session, const BookingRecord& booking, const Designator& designator) {
  char statement[kBookingStatementSize];
  if (!formatBookingInsert(session, booking, designator, statement)) endForStatementTooLong(session);
  QueryCursor cursor(statement);
  const int result = session.execute(cursor);
  if (result == 0) session.freeResult(cursor);
  return result;
}
