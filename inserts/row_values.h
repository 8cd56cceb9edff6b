// The values of one booking in a statement of many rows. Where the booking's
// date and time are plain (six digits each that name a day of the calendar
// and a time of the day), they stand as the literal DATE and DATETIME that
// str_to_date makes of them, which spares the server two function calls a
// row; any other booking keeps the single statement's str_to_date values, so
// the server stores or refuses it exactly as the single statement would.
#pragma once

#include <cstddef>

#include "common/fixed_text.h"
#include "records/booking_record.h"
#include "session/session.h"

// What str_to_date(date, '%d%m%y') gives for a plain DDMMYY date, as
// "YYYY-MM-DD" (%y: 70 to 99 the 1900s, 00 to 69 the 2000s); false for any
// other text.
bool literalDate(const char* date, char (&out)[11]);

// The same for "HHMMSS" (hours 00 to 23) as "HH:MM:SS".
bool literalTime(const char* time, char (&out)[9]);

// Appends the parenthesised values of booking, escaped for session, with
// the designator escaped already, to out, which must hold kMaxRowValues
// bytes more; returns the bytes appended.
std::size_t appendRowValues(Session& session, const BookingRecord& booking, const char* quotedDesignator,
                            char* out);

// The most that appendRowValues appends.
inline constexpr std::size_t kMaxRowValues = 512;
