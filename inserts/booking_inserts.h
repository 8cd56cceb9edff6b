// The inserts of the insert pass (import/insert_pass.h): statements of many
// rows where they are exact, single statements where one fails.
#pragma once

#include <memory>
#include <vector>

#include "records/booking_record.h"
#include "session/session.h"

class DbBatch;

// Every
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
// - Where the server runs arrays (MariaDB's bulk execution), the rows of
//   such a statement go as one prepared INSERT with an array of values
//   instead, the same texts that the literal statement quotes; InnoDB
//   undoes a failing array whole, as it undoes a failing statement of many
//   rows, and the array takes the same path of halves and single
//   statements. A booking whose date or time is not plain keeps the literal
//   statement, and so does a session that refuses arrays.
// - A booking that repeats the key of the one before it (the same person
//   and minute) most likely fails: it goes alone, as its single statement,
//   and the rows before it without it. After a statement of many rows
//   failed, fresh statements hold half as many rows, down to 32, and twice
//   as many again after each that passed, so that with many failing
//   bookings fewer rows are sent, undone and sent again.
// - Once a statement of many rows has failed on a row, the table may hold
//   keys of the file already (a rerun): before each fresh range of
//   bookings the server is asked once which of their keys it holds, and
//   those bookings go alone as well. The answer only chooses company: a
//   booking it names that then stores, or one it misses that then fails,
//   takes the same path as any other.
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
  // One per insert pass. It borrows session and designator, which must
  // outlive it, and owns the statement buffers and the batch of single
  // statements (made here, once). savingRoundTrips: whether statements of
  // many rows and batches are sent; off, every insert is a single statement
  // of its own.
  BookingInserts(Session& session, const Designator& designator, bool savingRoundTrips);
  ~BookingInserts();
  BookingInserts(const BookingInserts&) = delete;
  BookingInserts& operator=(const BookingInserts&) = delete;

  // The result of inserting bookings.records[index], as SQLInsertQvs321Bch
  // gives it. Unless its insert went with what was sent last and all before
  // it there succeeded, it is sent now with those of the following
  // bookings. Their texts are taken as the bookings stand now. A statement
  // too long for its buffer ends the process when its own turn comes. When
  // the server undoes the transaction, the connection is lost, the server
  // interrupts the statement or takes no writes during a statement of many
  // rows, that failure is the result of the statement's first booking:
  // nothing of it was stored.
  int insert(const BookingArray& bookings, int index);

  // Forgets what was sent last: after the server has undone the
  // transaction, or the connection was lost, every insert is sent anew,
  // whatever went with it. The
  // insert of booking reported, when there is one (>= 0), failed and was
  // reported before the undo; the pass does not ask for it again, so it
  // never travels with the others.
  void restart(int reported = -1);

  // From now on every insert is a single statement sent on its own: what
  // went together was dropped by the server (a packet it did not take), so
  // the pass sends the least it can.
  void sendOneByOne() { oneByOne_ = true; }
  bool oneByOne() const { return oneByOne_; }
  // Past the last booking whose insert was sent since the last restart: on
  // a table without transactions the rows of a batch that the connection
  // was lost in may be stored up to there.
  int sentEnd() const { return sentEnd_; }

 private:
  enum class Form { kUnknown, kSingles, kRows };
  enum class Sent { kNothing, kRows, kSingles, kFailed };

  struct Buffers;

  int limit(const BookingArray& bookings, int index) const;
  int repeatEnd(const BookingArray& bookings, int index, int limit) const;
  int formatArray(const BookingArray& bookings, int index, int limit, TextRows& rows);
  int askStored(const BookingArray& bookings, int index);
  bool storedBefore(int index) const;
  bool goesAlone(const BookingArray& bookings, int index) const;
  bool failedWithoutAnswer(int result, int index);
  void send(const BookingArray& bookings, int index);
  void sendSingles(const BookingArray& bookings, int index, int limit, bool shortenWait);
  void askForm();
  int setLockWait(int seconds, bool keepingLastError);
  void restoreLockWait();

  Session& session_;
  const Designator& designator_;
  const bool savingRoundTrips_;
  std::unique_ptr<Buffers> buffers_;
  char quotedDesignator_[2 * Designator::kCapacity + 1] = {};
  Form form_ = Form::kUnknown;
  int lockWaitSeconds_ = 0;  // the session's own lock wait timeout
  Sent sent_ = Sent::kNothing;
  int failure_ = 0;  // the result of a statement of many rows that failed
  int next_ = 0;     // the booking whose result comes next
  int end_ = 0;      // past the last booking of what was sent
  int sentEnd_ = 0;  // past the last booking sent since the last restart
  // A booking from next_ on and before suspectEnd_ fails: a statement of
  // many rows that held them failed; suspectWaited_ when by a lock wait.
  int suspectEnd_ = 0;
  bool suspectWaited_ = false;
  int reported_ = -1;  // the booking whose insert is not sent again
  bool waitShortened_ = false;
  bool oneByOne_ = false;
  // Whether the session may take arrays: until it refuses one.
  bool arrays_ = true;
  // How many rows a fresh statement of many rows holds: fewer after one
  // failed (with 1 % of the bookings failing most statements of kMaxRows
  // would), more again after each that passed.
  int rowsWanted_ = 256;
  // Whether the keys of fresh ranges are asked for (askStored): from the
  // first statement of many rows that failed on a row on, until the server
  // cannot answer.
  bool askingStored_ = false;
  int askedEnd_ = 0;  // past the last booking asked for
  // The bookings before askedEnd_ whose keys the table held, ascending.
  std::vector<int> stored_;
};
