// The insert pass of a run: every booking into the booking table in sorted
// order, and the commits.
//
// The run commits right after each failed insert's report (that commit
// takes every row inserted since the last one together with the log row)
// and once at its end. What was sent since the last successful commit is
// the open transaction: the bookings inserted since then, a stretch of the
// sorted bookings, and after a failed insert's report its log row.
//
// A server may undo that whole transaction instead of the one statement
// that failed (session/session.h, transactionUndoneBy). The pass then rolls
// back, says so on the console, pauses a little longer each time and with
// some randomness (so that two runs that collided do not collide again in
// step), and sends the transaction again from its first booking, the
// statement that failed included; a log row whose report was printed is
// written again without printing it again. A booking that now fails for
// another reason (most often a duplicate that another run committed
// meanwhile) is reported and committed like any failed insert. After
// kMaxAttempts tries in a row the pass gives up.
//
// The connection may be lost at any statement of the pass. The pass then
// has the session made again (import/connection_recovery.h) and finds out
// what the lost connection left: a transaction whose COMMIT was not sent
// was rolled back by the server; one whose COMMIT was sent may have been
// committed, and the rows tell (read, on a cluster, once this server has
// applied what the cluster committed). With a failure report's log row in
// it, that row decides: the log table then holds more rows like it than the
// run had committed before. Otherwise its bookings decide: all of them in
// the booking table. A transaction commits whole or not at all: where only
// some are there, another client wrote those, and the transaction is sent
// again like an undone one, the bookings that now fail reported. Losses and
// undone transactions are counted apart.
//
// Two failures are no answer to the statement and no booking's fault. A
// statement the server interrupted (KILL QUERY) is sent again as it was,
// kMaxAttempts times in a row at most. A server that takes no writes (an
// insert, a log row or a COMMIT refused as read-only) is taken for the
// server gone: the session is made again on a server that takes writes
// within the reconnect time limit, and the transaction sent again, or the
// pass gives up as after a lost connection, so that a rerun completes the
// import. Only the final COMMIT refused so fails the pass with its message.
// A log row that the server refuses for good is said on standard error.
// A booking table or log table without transactions (inserts/
// table_transactions.h, asked at the first loss or undo of the run) kept
// every row it took, whatever became of the transaction. Before anything is
// sent again, the pass then reads back every booking sent since the last
// commit, the batch that the loss struck included, and the log row of a
// report: what is there counts as committed, and the pass goes on from the
// first booking that is not, so that nothing is stored or reported twice.
// Stored there counts a booking whose row the table holds and that no
// earlier booking of the run gives the same key; a booking of the struck
// batch whose key was in the table before the run cannot be told from one
// stored by it, and counts as stored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "import/connection_recovery.h"
#include "import/retry_pause.h"
#include "import/run_reporting.h"
#include "inserts/booking_inserts.h"
#include "inserts/table_transactions.h"
#include "records/booking_record.h"
#include "runlog/run_log.h"
#include "session/session.h"

class InsertPass {
 public:
  // Tries of one transaction before the pass gives up; getting past the
  // place where the last undo struck starts the count anew.
  static constexpr int kMaxAttempts = 5;

  enum class Outcome { kDone, kFailed, kGaveUp };

  // bookings must be sorted, their seconds set to 00, and stay unchanged
  // and alive as long as the pass, and so must everything else it is given:
  // the run's session, designator, recovery, run-log record (whose error
  // part the pass fills for each failure it reports) and what reporting
  // points to. savingRoundTrips as for BookingInserts.
  InsertPass(Session& session, const BookingArray& bookings, const Designator& designator,
             ConnectionRecovery& recovery, RunLogRecord& runLog, bool savingRoundTrips,
             const RunReporting& reporting = {});
  InsertPass(const InsertPass&) = delete;
  InsertPass& operator=(const InsertPass&) = delete;

  // Inserts every booking: kDone, or kGaveUp when the transaction was undone
  // kMaxAttempts times in a row or the connection could not be made again
  // (its message printed).
  Outcome insertAll();

  // The final commit: kDone; kFailed when the COMMIT failed for a reason
  // that undoes nothing known (the session's last error tells which);
  // kGaveUp as for insertAll.
  Outcome commitAll();

 private:
  enum class Recovery { kCommitted, kSendAgain, kGaveUp };
  enum class Failure { kAnswer, kSendStatementAgain, kTransactionAgain, kGaveUp };
  enum class ReadBack { kCommitted, kNotCommitted, kLost, kUnknown };

  bool insertFrom();
  bool commitReport();
  void transactionCommitted();
  bool sendAgain();
  void backToStart();
  Recovery recoverConnection(bool atCommit, uint32_t writesRefusedBy = 0);
  Failure noAnswer(int result);
  Failure logRowSent(int logged, RunLogRecord& row);
  ReadBack readBack();
  bool tablesKeepRows();
  ReadBack readBackKept(bool atCommit, int& keptEnd, bool& logRowStored);
  int storedEnd(const std::vector<bool>& imported) const;
  bool keepStored(int keptEnd, bool logRowStored);

  void pauseBeforeAttempt(int attempt);

  Session& session_;
  RunLogRecord& runLog_;
  RetryRandom random_;
  const BookingArray& bookings_;
  const Designator& designator_;
  BookingInserts inserts_;
  int start_ = 0;  // the first booking whose row is not committed
  int next_ = 0;   // the booking to insert next
  // The log rows of reported failures that no commit has covered yet, by
  // booking: one sent again finds its row here.
  std::map<int, RunLogRecord> reported_;
  int attempts_ = 0;
  int interruptions_ = 0;  // statements interrupted in a row, none passed
  int struckAt_ = -1;      // where the last undo struck
  ConnectionRecovery& recovery_;
  // The farthest booking at which a loss struck: a loss at it or before it
  // continues that loss, and shares its time limit.
  int lostAt_ = -1;
  // Whether an insert or a commit went through since the session was last
  // made again: a loss before that is one of the first statement sent on
  // the new session.
  bool progressSinceReconnect_ = true;
  // How many log rows of each key (runlog/run_log.h) the pass has committed.
  std::map<std::string, int> committedLogRows_;
  RunReporting reporting_;
  // Whether the tables keep rows without a COMMIT, once the server said.
  TableTransactions tables_;
  bool tablesKnown_ = false;
  // The report whose log row a table without transactions holds already:
  // sent again, its transaction is committed without writing it anew.
  int logRowStoredAt_ = -1;
};
