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
// the same result and copies (db/lookup_memory.h). The answers of the
// cost-centre lookup, which names its table without a schema, are forgotten
// when the server accepts a schema switch; none is used while the connection
// is lost, before the session has been made again.
#pragma once

#include <cstddef>

#include "common/fixed_text.h"
#include "records/booking_record.h"

using Licence = FixedText<8>;
using Tenant = FixedText<24>;
using Designator = FixedText<32>;
using SchemaName = FixedText<21>;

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
// are not remembered yet, many in one statement per kind (db/lookup_set.h),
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

// Inserts the booking into QVS321BCH of the current schema with function
// code 25 and designator. 0 when inserted.
int SQLInsertQvs321Bch(const BookingRecord& booking, const Designator& designator);

// The booking inserts of the insert pass (db/booking_inserts.cc). Every
// booking's result is that of the statement SQLInsertQvs321Bch sends, and
// every insert that fails is that very statement, with the server's own
// answer; an insert that succeeds may have travelled in other company:
//
// - Where the session's sql_mode is strict and the booking table is InnoDB
//   (asked once, at the pass's first insert), consecutive bookings go as one
//   INSERT of many rows. A row that fails such a statement fails it whole,
//   and InnoDB undoes that statement alone: the range is halved until it is
//   short, and the bookings of the short range that holds the failure are
//   sent again as single statements. Elsewhere a statement of many rows
//   could store a row that the single statement refuses (a zero date where
//   the single one fails), so the single statements go there.
// - Single statements travel together with those of the bookings after
//   them, as one batch; the server runs them in order and stops at the
//   first that fails, so after a failure the next booking's insert starts a
//   new batch, and the server runs exactly the failing inserts of a pass
//   that sends them one by one, in the same order.
//
// A statement of many rows that a lock wait timeout ends without undoing
// the transaction has waited the session's whole lock wait timeout already:
// its single statements then go with that timeout shortened to one second,
// restored once they are through, so that the booking whose row is held
// fails with the same error without a second full wait.
class BookingInserts {
 public:
  explicit BookingInserts(const Designator& designator) : designator_(designator) {}

  // The result of inserting bookings.records[index], as SQLInsertQvs321Bch
  // gives it. Unless its insert went with what was sent last and all before
  // it there succeeded, it is sent now with those of the following
  // bookings. Their texts are taken as the bookings stand now. A statement
  // too long for its buffer ends the process when its own turn comes. When
  // the server undoes the transaction or the connection is lost during a
  // statement of many rows, that failure is the result of the statement's
  // first booking: nothing of it was stored.
  int insert(const BookingArray& bookings, int index);

  // Forgets what was sent last: after the server has undone the
  // transaction, or the connection was lost, every insert is sent anew,
  // whatever went with it. The
  // insert of booking reported, when there is one (>= 0), failed and was
  // reported before the undo; the pass does not ask for it again, so it
  // never travels with the others.
  void restart(int reported = -1);

 private:
  enum class Form { kUnknown, kSingles, kRows };
  enum class Sent { kNothing, kRows, kSingles, kFailed };

  int limit(const BookingArray& bookings, int index) const;
  void send(const BookingArray& bookings, int index);
  void sendSingles(const BookingArray& bookings, int index, int limit, bool shortenWait);
  void askForm();
  void restoreLockWait();

  const Designator& designator_;
  char quotedDesignator_[2 * Designator::kCapacity + 1] = {};
  Form form_ = Form::kUnknown;
  int lockWaitSeconds_ = 0;  // the session's own lock wait timeout
  Sent sent_ = Sent::kNothing;
  int failure_ = 0;  // the result of a statement of many rows that failed
  int next_ = 0;     // the booking whose result comes next
  int end_ = 0;      // past the last booking of what was sent
  // A booking from next_ on and before suspectEnd_ fails: a statement of
  // many rows that held them failed; suspectWaited_ when by a lock wait.
  int suspectEnd_ = 0;
  bool suspectWaited_ = false;
  int reported_ = -1;  // the booking whose insert is not sent again
  bool waitShortened_ = false;
};
