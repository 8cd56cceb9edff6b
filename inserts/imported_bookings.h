// Whether the booking table holds a booking already: zarnik-check's
// already-imported finding, and a run's reading back of what a lost
// connection's COMMIT stored.
//
// A booking is there when QVS321BCH of the current schema holds a row with
// the key that its insert gives the row: its personnel number, and its date
// and time with the seconds 00 as the booking's time (BchUhr), function code
// 25. The rows are asked for in batches (db_batch.h).
#pragma once

#include <vector>

#include "records/booking_record.h"
#include "session/session.h"

// Sets imported[i - first] for each of bookings.records[first .. end) whose
// row the booking table holds (imported is resized to end - first). False,
// with the session's error recorded, when the table cannot be asked: then
// nothing is known. The questions go through session in batches, whose
// buffer is made for the call.
bool SQLSelectImportedQvs321Bch(Session& session, const BookingArray& bookings, int first, int end,
                                std::vector<bool>& imported);
