// The booking insert's text, shared by the single statement and the
// statement of many rows (db/booking_inserts.cc): one head, then the values
// of one booking, or of several separated by commas.
#pragma once

#include <cstddef>

#include "db/statements.h"

inline constexpr char kBookingInsertHead[] =
    "INSERT INTO QVS321BCH  (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst)  VALUES";

// The parenthesised values of booking, escaped; false when they do not fit
// buffer.
bool formatBookingValues(const BookingRecord& booking, const Designator& designator, char* buffer,
                         std::size_t size);

// The single statement into the booking statement buffer (500 bytes); false
// when it does not fit.
bool formatBookingInsert(const BookingRecord& booking, const Designator& designator);
const char* bookingInsertText();

// Ends the process for a statement that does not fit its buffer, as
// formatStatement does, when its turn comes.
[[noreturn]] void endForStatementTooLong();

// Whether statements may travel together (SQLSetRoundTripSaving).
bool roundTripSaving();
