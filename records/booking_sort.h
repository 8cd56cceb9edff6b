// The order in which the bookings are inserted, listed and written to the
// parameter file.
#pragma once

#include "records/booking_record.h"

// Orders by personnelNumber, then bookingDate, each compared as a text of
// unsigned bytes (so "10" sorts before "9", and dates by their DDMMYY text).
// Returns -1, 0 or 1.
int compareBookings(const BookingRecord& a, const BookingRecord& b);

// Sorts the first bookingCount records in place with compareBookings.
// Records that compare equal keep their order (the sort is stable): of two
// bookings of one person in one minute the first in the file is inserted
// and the second reported, in a complete run and in the rerun of a stopped
// one alike, and runs that share bookings insert them in the same order.
//
// Each record is moved once. Beside the records it needs 4 bytes per record
// and a little per distinct personnel number and date; a file with more
// distinct personnel numbers, or dates, than one per eight records takes 24
// bytes per record instead. std::bad_alloc when that memory is not there, with the records as
// they were.
void sortBookings(BookingArray& bookings);
