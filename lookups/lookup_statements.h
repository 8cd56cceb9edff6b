// The lookup, schema-switch and booking statements.
//
// Each function formats its statement into the booking statement buffer (500
// bytes; the schema switch has a 200-byte buffer of its own), runs it, copies
// what it needs of the first row and releases the result before it returns.
// Every value that stands between quotes is escaped for the session.
//
// A lookup copies the non-NULL columns of the first row into their targets,
// or nothing at all: a column longer than its target fails the lookup with
// -1. Results: 0 for a row found, kNoFurtherRow for none, else the session's
// code.
//
// What the server answers to a lookup (a row or none) is remembered for the
// rest of the run, and the same lookup asked again is answered from it, with
// the same result and copies (lookups/lookup_memory.h). The answers of the
// cost-centre lookup, which names its table without a schema, are forgotten
// when the server accepts a schema switch; none is used while the connection
// is lost, before the session has been made again.
#pragma once

#include <cstddef>

#include "common/fixed_text.h"
#include "records/booking_record.h"

// The badge assignment valid on the booking day, in QVSYSTEM: writes the
// booking's personnelNumber, licence and tenant.
int SQLSelectQvs301Asw(BookingRecord& booking, Licence& licence, Tenant& tenant);

// The schema name of licence and tenant, in QVSYSTEM.
int SQLSelectQvs112Mnd(const Licence& licence, const Tenant& tenant, SchemaName& schemaName);

// Asks the server to make schemaName the current schema with Oracle's
// "ALTER SESSION SET CURRENT_SCHEMA". Returns 1 when the statement delivered
// a row, else 0; a server that rejects the statement, as MySQL and MariaDB
// do, also gives 0, and the session stays in the database it connected to.
int dbChangeSchema(const SchemaName& schemaName);

// The cost centre of workstation, in the current schema.
int SQLSelectO1003KstStelle(const FixedText<8>& workstation, FixedText<31>& costCentre);

// Asks the badge and cost-centre lookups of count bookings read ahead that
// are not remembered yet, many in one statement per kind (lookups/lookup_set.h),
// and remembers the answers that are for certain those of the single
// statements, so that the bookings' lookups find them when each booking's
// turn comes. Nothing is copied into the bookings; a lookup without such an
// answer is asked as its single statement at its turn.
void SQLSelectAhead(const BookingRecord* bookings, std::size_t count);

// Forgets every remembered answer: a run begins with none.
void SQLForgetAnswers();

// Whether answers are remembered and statements sent together; on unless
// switched off. Off, every statement makes a round trip of its own: the
// reference that the tests compare the effects of a run with.
void SQLSetRoundTripSaving(bool on);

// Whether statements may travel together (SQLSetRoundTripSaving).
bool roundTripSaving();
