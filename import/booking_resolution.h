// The reading phase of a run: every booking of the source file is read and
// resolved in file order, its personnel number, tenant schema and cost
// centre looked up as it comes.
#pragma once

#include "db/statements.h"
#include "import/connection_recovery.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"

// What the reading phase keeps from one booking's resolution to the next.
struct ResolutionState {
  // The schema of the last switch started; empty before the first.
  SchemaName currentSchema;
  // Never cleared: a badge lookup that leaves them unwritten (a NULL column)
  // leaves the previous booking's values for the tenant-schema lookup.
  Licence licence;
  Tenant tenant;
  // Where a lookup that lost the connection has the session made again and
  // is asked again; none: it fails as any lookup fails.
  ConnectionRecovery* recovery = nullptr;
};

// Resolves a freshly read booking: personnel number, tenant schema (with the
// schema switch when it changes) and cost centre. A failed step prints its
// message; the booking stays in the run with the fields it has. A lookup
// that finds the connection lost is asked again once state.recovery has
// made the session again, so that nothing printed differs; false when the
// session could not be made again (nothing more printed).
bool resolveBooking(BookingRecord& booking, ResolutionState& state);

// Reads every record of source into bookings and resolves each in file
// order, printing its trace line and then what its resolution prints, as if
// it were resolved the moment it is read. Records are read ahead a group at a
// time, so that the group's lookups can go to the server together first
// (SQLSelectAhead).
//
// When bookings cannot grow any more, every record read until then is
// resolved and printed, and std::bad_alloc is thrown. False when a lost
// connection could not be made again: the reading stops at that booking.
bool readAndResolveBookings(TextInput& source, BookingArray& bookings, ResolutionState& state);
