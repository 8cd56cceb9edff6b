// The reading phase of a run: every booking of the source file is read and
// resolved in file order, its personnel number, tenant schema and cost
// centre looked up as it comes.
#pragma once

#include <vector>

#include "import/connection_recovery.h"
#include "import/retry_pause.h"
#include "import/run_reporting.h"
#include "lookups/lookup_statements.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"

// What the reading phase keeps from one booking's resolution to the next.
struct ResolutionState {
  explicit ResolutionState(LookupStatements& lookupsOfRun) : lookups(lookupsOfRun) {}

  // The run's lookups, borrowed for the reading phase; they hold the session.
  LookupStatements& lookups;
  // The schema of the last switch started; empty before the first.
  SchemaName currentSchema;
  // Never cleared: a badge lookup that leaves them unwritten (a NULL column)
  // leaves the previous booking's values for the tenant-schema lookup.
  Licence licence;
  Tenant tenant;
  // Where a lookup that lost the connection has the session made again and
  // is asked again; none: the lookup is refused.
  ConnectionRecovery* recovery = nullptr;
  // The trace level of the lines printed, and whom each booking is told.
  RunReporting reporting;
  // The pauses before a lookup is asked again.
  RetryRandom random;
  // The table of the lookup that got no answer (kLookupRefused), its error
  // the session's last; nullptr while every lookup was answered.
  const char* refusedTable = nullptr;
};

// The steps of a booking's resolution that failed, as flags. A failed badge
// lookup ends the resolution: neither the tenant nor the cost centre is looked
// up then. A failed schema switch ends it too, before the cost-centre lookup.
// A failed tenant lookup only leaves the schema switch out.
enum ResolutionFailure : unsigned {
  kNoPersonnelNumber = 1u << 0,
  kNoSchemaName = 1u << 1,
  kSchemaNotSwitched = 1u << 2,
  kNoCostCentre = 1u << 3,
  // The connection was lost and could not be made again: the resolution
  // stopped where it was, and so does the run.
  kConnectionNotMadeAgain = 1u << 4,
  // A lookup got no answer: the server refused it (a right the account
  // lacks, a table that is not there), or it failed in a way that passes
  // when sent again as often as it was asked. Its message is printed; the
  // resolution stopped there, and so does the run, before any insert.
  kLookupRefused = 1u << 5,
};

// Resolves a freshly read booking: personnel number, tenant schema (with the
// schema switch when it changes) and cost centre. A failed step prints its
// message; the booking stays in the run with the fields it has. Answers the
// failed steps (ResolutionFailure), 0 when none failed. A lookup that finds
// the connection lost is asked again once state.recovery has made the
// session again, so that nothing printed differs; kConnectionNotMadeAgain
// when the session could not be made again (nothing more printed). Only a
// lookup's answer "no row" is a failed step with the booking's message; a
// lookup the server did not answer is asked again or ends the resolution
// with kLookupRefused. The schema switch is no lookup: a switch the server
// rejects is the failed step kSchemaNotSwitched.
unsigned resolveBooking(BookingRecord& booking, ResolutionState& state);

// Reads every record of source into bookings and resolves each in file
// order, printing its trace line and then what its resolution prints, as if
// it were resolved the moment it is read. Records are read ahead a group at a
// time, so that the group's lookups can go to the server together first
// (LookupStatements::SQLSelectAhead).
//
// When bookings cannot grow any more, every record read until then is
// resolved and printed, and std::bad_alloc is thrown. Answers 0 when every
// record was resolved; kConnectionNotMadeAgain or kLookupRefused when the
// reading stopped at a booking for that reason (resolveBooking).
//
// With failures given, it gets each booking's failed steps (resolveBooking)
// in file order, for a reader that tells what the run did with a booking;
// the last is the one the reading stopped at, if it stopped.
unsigned readAndResolveBookings(TextInput& source, BookingArray& bookings, ResolutionState& state,
                                std::vector<unsigned>* failures = nullptr);
