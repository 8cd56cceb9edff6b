// The booking insert's text, shared by the single statement and the
// statement of many rows (inserts/booking_inserts.h): one head, then the values
// of one booking, or of several separated by commas.
#pragma once

#include <cstddef>

#include "records/booking_record.h"
#include "session/session.h"

inline constexpr char kBookingInsertHead[] =
    "INSERT INTO QVS321BCH  (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst)  VALUES";
// The values of one booking: personnel number, date, date, time, designator
// and cost centre, each escaped.
inline constexpr char kBookingValuesFormat[] =
    "('%s',  str_to_date('%s','%%d%%m%%y'),  str_to_date(concat('%s', '%s'),'%%d%%m%%y%%H%%i%%s'),  25, "
    "'%s','%s')";

inline constexpr std::size_t kBookingStatementSize = 500;

// The longest values the format gives: the six %s and five %% shorter, and
// each field escaped at twice its length.
inline constexpr std::size_t kLongestBookingValues =
    sizeof kBookingValuesFormat - 1 - 6 * 2 - 5 +
    2 * (decltype(BookingRecord::personnelNumber)::kCapacity + 2 * BookingDate::kCapacity +
         decltype(BookingRecord::bookingTime)::kCapacity + Designator::kCapacity +
         decltype(BookingRecord::costCentre)::kCapacity);
// So no booking's insert is ever too long for its buffer.
static_assert(sizeof kBookingInsertHead - 1 + kLongestBookingValues < kBookingStatementSize);

// The parenthesised values of booking, escaped for session, with the
// designator escaped already; false when they do not fit buffer.
bool formatBookingValues(Session& session, const BookingRecord& booking, const char* quotedDesignator,
                         char* buffer, std::size_t size);

// The single statement into buffer; false when it does not fit.
bool formatBookingInsert(Session& session, const BookingRecord& booking, const Designator& designator,
                         char (&buffer)[kBookingStatementSize]);

// Inserts the booking into QVS321BCH of the current schema with function
// code 25 and designator, through session. 0 when inserted.
int SQLInsertQvs321Bch(Session& session, const BookingRecord& booking, const Designator& designator);
