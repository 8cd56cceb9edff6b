// The lookup and schema-switch statements of a run.
//
// Each lookup formats its statement into the object's statement buffer (500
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
// life of the object (a run's reading phase), and the same lookup asked
// again is answered from it, with the same result and copies
// (lookups/lookup_memory.h); a statement's text is made only when it is
// sent. The badge lookup is answered from the badge's assignment rows,
// fetched once for all its days, wherever they decide it for certain
// (lookups/badge_assignments.h). The answers of the
// cost-centre lookup, which names its table without a schema, are forgotten
// when the server accepts a schema switch; none is used while the connection
// is lost, before the session has been made again.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>

#include "common/fixed_text.h"
#include "lookups/badge_assignments.h"
#include "lookups/lookup_memory.h"
#include "records/booking_record.h"
#include "session/session.h"

class LookupSet;
// Where a lookup puts one selected column (lookups/lookup_statements.cc).
struct LookupColumn;

// One per run. It owns the memory of answers, the statement of many lookups
// (lookups/lookup_set.h, made at the first SQLSelectAhead) and the statement
// buffer; it borrows the session, which must outlive it.
class LookupStatements {
 public:
  // savingRoundTrips: whether answers are remembered and lookups asked many
  // at a time. Off, every lookup makes a round trip of its own: the
  // reference that the tests compare the effects of a run with.
  LookupStatements(Session& session, bool savingRoundTrips);
  ~LookupStatements();
  LookupStatements(const LookupStatements&) = delete;
  LookupStatements& operator=(const LookupStatements&) = delete;

  Session& session() const { return session_; }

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

  // Asks what the badge and cost-centre lookups of count bookings read ahead
  // need and is not remembered yet, many in one statement per kind
  // (lookups/lookup_set.h): the assignment rows of each badge, and the
  // answers of the cost-centre lookups that are for certain those of the
  // single statements; so that the bookings' lookups find them when each
  // booking's turn comes. Nothing is copied into the bookings; a lookup
  // without a certain answer is asked as its single statement at its turn.
  // Whatever is fetched for the bookings stays remembered until their turn:
  // room for them is made before, by forgetting older answers.
  void SQLSelectAhead(const BookingRecord* bookings, std::size_t count);

  // Forgets every remembered answer and gives their memory back.
  void SQLForgetAnswers();

 private:
  std::optional<LookupAnswer> recall(const LookupKey& key) const;
  void remember(const LookupKey& key, const char* const* row, std::size_t columnCount);
  template <typename Format>
  int runLookup(const LookupKey& key, const Format& format, std::initializer_list<LookupColumn> targets);

  Session& session_;
  const bool savingRoundTrips_;
  char statement_[500];
  LookupMemory memory_;
  BadgeAssignments badges_;
  std::unique_ptr<LookupSet> set_;  // 150 KB: made when first needed
};
