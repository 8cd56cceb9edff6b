#include "import/insert_pass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "import/retry_pause.h"
#include "inserts/imported_bookings.h"
#include "platform/console.h"
#include "platform/decimal.h"
#include "runlog/error_report.h"
#include "session/server_error.h"

namespace {

// The nine lines of a failed insert, then the error report with its log
// row: the log row's result.
int reportFailedInsert(Session& session, RunLogRecord& runLog, const BookingRecord& booking, int result,
                       const Designator& designator, int traceLevel) {
  consolePrintf("Fehler beim Einfuegen der Buchung in Qvs321Bch (%d)\n", result);
  consolePrintf("Schemaname:  <%s>\n", booking.schemaName.c_str());
  consolePrintf("Personalnummer:  <%s>\n", booking.personnelNumber.c_str());
  consolePrintf("Buchungsdatum:   <%s>\n", booking.bookingDate.c_str());
  consolePrintf("Buchungsuhrzeit: <%s>\n", booking.bookingTime.c_str());
  consolePrintf("Funktionscode:   <%d>\n", 25);
  consolePrintf("Funktionsname:   <%s>\n", designator.c_str());
  consolePrintf("Kostenstelle:    <%s>\n", booking.costCentre.c_str());
  consoleWrite("\nSQL-Fehler:\n");
  return reportError(session, runLog, "Qvs321Bch", booking.personnelNumber.c_str(),
                     parseDecimal(booking.bookingDate.view()), 1065, "SQLInsertQvs321Bch", 1, traceLevel);
}

}  // namespace

InsertPass::InsertPass(Session& session, const BookingArray& bookings, const Designator& designator,
                       ConnectionRecovery& recovery, RunLogRecord& runLog, bool savingRoundTrips,
                       const RunReporting& reporting)
    : session_(session),
      runLog_(runLog),
      bookings_(bookings),
      designator_(designator),
      inserts_(session, designator, savingRoundTrips),
      recovery_(recovery),
      reporting_(reporting) {}

// 100 ms before the first try again, doubling with each.
void InsertPass::pauseBeforeAttempt(int attempt) {
  std::this_thread::sleep_for(retryPause(std::chrono::milliseconds(100), attempt,
                                         std::chrono::milliseconds(100 << kMaxAttempts), random_));
}

InsertPass::Outcome InsertPass::insertAll() { return insertFrom() ? Outcome::kDone : Outcome::kGaveUp; }

InsertPass::Outcome InsertPass::commitAll() {
  for (;;) {
    if (session_.transactionUndoneBy() == 0) {
      if (session_.commit() == 1) {
        if (reporting_.summary != nullptr)
          reporting_.summary->bookingsStored(bookings_.bookingCount - start_);
        return Outcome::kDone;
      }
      if (session_.connectionLost()) {
        const Recovery recovered = recoverConnection(true);
        if (recovered == Recovery::kCommitted) return Outcome::kDone;
        if (recovered == Recovery::kGaveUp || !insertFrom()) return Outcome::kGaveUp;
        continue;
      }
      if (session_.transactionUndoneBy() == 0) {
        // An interrupted COMMIT goes again. Any other refusal, a read-only
        // server's too, fails the pass: the run ends with its message, and
        // the rerun finds what is missing.
        const uint32_t error = session_.lastError().errorNumber;
        if (serverErrorMeaning(error, false) != ServerErrorMeaning::kStatementInterrupted)
          return Outcome::kFailed;
        if (noAnswer(static_cast<int>(error)) == Failure::kGaveUp) return Outcome::kGaveUp;
        continue;
      }
    }
    if (!sendAgain() || !insertFrom()) return Outcome::kGaveUp;
  }
}

// Inserts the bookings from next_ on; false when the pass gave up.
bool InsertPass::insertFrom() {
  while (next_ < bookings_.bookingCount) {
    if (const auto reported = reported_.find(next_); reported != reported_.end()) {
      // Sent again: the report was printed, its log row is written anew
      // unless a log table without transactions kept it.
      const int logged = logRowStoredAt_ != next_ ? SQLInsertQvs001Log(session_, reported->second) : 0;
      const Failure logRow = logRowSent(logged, reported->second);
      if (logRow == Failure::kGaveUp || (logRow == Failure::kAnswer && !commitReport())) return false;
      continue;
    }
    const int result = inserts_.insert(bookings_, next_);
    if (const Failure failure = noAnswer(result); failure != Failure::kAnswer) {
      if (failure == Failure::kGaveUp) return false;
      // Interrupted: the insert goes again, with nothing that went with it.
      if (failure == Failure::kSendStatementAgain)
        inserts_.restart(reported_.empty() ? -1 : reported_.begin()->first);
      continue;
    }
    if (result != 0) {
      const int logged = reportFailedInsert(session_, runLog_, bookings_.records[next_], result, designator_,
                                            reporting_.traceLevel);
      if (reporting_.summary != nullptr) reporting_.summary->insertFailed();
      RunLogRecord& row = reported_[next_] = runLog_;
      const Failure logRow = logRowSent(logged, row);
      if (logRow == Failure::kGaveUp || (logRow == Failure::kAnswer && !commitReport())) return false;
      continue;
    }
    ++next_;
    interruptions_ = 0;
    progressSinceReconnect_ = true;
    if (next_ > struckAt_) attempts_ = 0;
    if (reporting_.progress != nullptr) reporting_.progress->inserting(next_, bookings_.bookingCount);
  }
  return true;
}

// What a failed statement of the open transaction leaves the pass to do.
// kAnswer: the server answered the statement itself (or it succeeded); the
// rest is dealt with here: a lost connection or a server that takes no
// writes has the session made again and the transaction go back to its
// start (kTransactionAgain), an undone one is sent again from its start
// (kTransactionAgain), an interrupted statement is to be sent again as it
// was (kSendStatementAgain), up to kMaxAttempts times in a row; kGaveUp
// with its message printed.
InsertPass::Failure InsertPass::noAnswer(int result) {
  if (session_.connectionLost()) {
    return recoverConnection(false) == Recovery::kGaveUp ? Failure::kGaveUp : Failure::kTransactionAgain;
  }
  if (session_.transactionUndoneBy() != 0) return sendAgain() ? Failure::kTransactionAgain : Failure::kGaveUp;
  const uint32_t error = result > 0 ? static_cast<uint32_t>(result) : 0;
  switch (serverErrorMeaning(error, false)) {
    case ServerErrorMeaning::kWritesRefused:
      return recoverConnection(false, error) == Recovery::kGaveUp ? Failure::kGaveUp
                                                                  : Failure::kTransactionAgain;
    case ServerErrorMeaning::kStatementInterrupted:
      if (++interruptions_ >= kMaxAttempts) {
        consolePrintf(
            "Anweisung vom Server abgebrochen (%u), nach %d Versuchen aufgegeben: %d Buchungen nicht "
            "gespeichert\n",
            error, interruptions_, bookings_.bookingCount - start_);
        consoleFlush();
        return Failure::kGaveUp;
      }
      pauseBeforeAttempt(interruptions_);
      return Failure::kSendStatementAgain;
    default:
      return Failure::kAnswer;
  }
}

// After the log row of the report at next_ was sent with result logged:
// kAnswer when the row is in the open transaction or the server refused it
// for good (the commit comes next), else as noAnswer: an interrupted row is
// sent again here. A row refused for good is said on standard error, one
// line: the console stays the run's record of the bookings.
InsertPass::Failure InsertPass::logRowSent(int logged, RunLogRecord& row) {
  for (;;) {
    const Failure failure = noAnswer(logged);
    if (failure != Failure::kSendStatementAgain) {
      if (failure != Failure::kAnswer) return failure;
      break;
    }
    logged = SQLInsertQvs001Log(session_, row);
  }
  if (logged != 0) {
    const DbLastError& refused = session_.lastError();
    std::fprintf(stderr, "zarnik: Protokollzeile nicht in QvSystem.Qvs001Log geschrieben (%u): %s\n",
                 refused.errorNumber, refused.errorText);
    std::fflush(stderr);
  }
  return Failure::kAnswer;
}

// Commits the rows since start_ with the log row of the failure at next_,
// after which the pass goes on with the booking after it. A COMMIT that
// fails without undoing anything is passed over, as the run always has.
bool InsertPass::commitReport() {
  while (session_.transactionUndoneBy() == 0) {
    if (session_.commit() != 1 && !session_.connectionLost() && session_.transactionUndoneBy() == 0) {
      // Interrupted: the COMMIT goes again; refused for want of writes: as
      // a lost connection, nothing committed.
      const Failure failure = noAnswer(static_cast<int>(session_.lastError().errorNumber));
      if (failure == Failure::kSendStatementAgain) continue;
      if (failure != Failure::kAnswer) return failure != Failure::kGaveUp;
    }
    if (session_.connectionLost()) return recoverConnection(true) != Recovery::kGaveUp;
    if (session_.transactionUndoneBy() == 0) {
      transactionCommitted();
      return true;
    }
  }
  return sendAgain();
}

// The open transaction is committed: with the log row of the report at
// next_, if there is one, after which the pass goes on with the booking
// after it.
void InsertPass::transactionCommitted() {
  interruptions_ = 0;
  const int rowsStored = next_ - start_;
  if (const auto reported = reported_.find(next_); reported != reported_.end()) {
    ++committedLogRows_[runLogRowKey(reported->second)];
    ++next_;
  }
  if (reporting_.summary != nullptr) reporting_.summary->bookingsStored(rowsStored);
  reported_.erase(reported_.begin(), reported_.lower_bound(next_));
  progressSinceReconnect_ = true;
  start_ = next_;
  attempts_ = 0;
  logRowStoredAt_ = -1;
}

// The server has undone the open transaction: rolls back and goes back to
// its first booking, or gives up. The bookings counted are those whose rows
// were undone.
bool InsertPass::sendAgain() {
  const uint32_t cause = session_.transactionUndoneBy();
  session_.rollback();
  struckAt_ = next_;
  if (++attempts_ >= kMaxAttempts) {
    consolePrintf(
        "Transaktion vom Server zurueckgesetzt (%u), nach %d Versuchen aufgegeben: %d Buchungen nicht "
        "gespeichert\n",
        cause, attempts_, bookings_.bookingCount - start_);
    consoleFlush();
    return false;
  }
  consolePrintf("Transaktion vom Server zurueckgesetzt (%u), wird wiederholt: %d Buchungen\n", cause,
                next_ - start_);
  // Out before the pause, so that a watcher of the log sees it at once.
  consoleFlush();
  pauseBeforeAttempt(attempts_);
  // Rows of tables without transactions outlived the rollback. A read-back
  // that loses the connection is taken up by that loss's recovery, which
  // reads them back itself.
  if (tablesKeepRows()) {
    int keptEnd = start_;
    bool logRowStored = false;
    const ReadBack found = readBackKept(false, keptEnd, logRowStored);
    if (found == ReadBack::kCommitted || found == ReadBack::kNotCommitted) {
      keepStored(keptEnd, logRowStored);
      return true;
    }
  }
  backToStart();
  return true;
}

// Goes back to the first booking of the open transaction, to send it again.
// The booking whose failure was reported, if any, is not sent again: its log
// row is.
void InsertPass::backToStart() {
  next_ = start_;
  inserts_.restart(reported_.empty() ? -1 : reported_.begin()->first);
}

// The connection is lost; atCommit when at a COMMIT of the open
// transaction, whose outcome the rows then tell. Has the session made again
// and goes back to the first booking of the transaction unless it was
// committed; kGaveUp, with the message printed, when the session could not
// be made again, or when an insert lost it as the first statement on the
// session made again and cannot be split further: a statement of many rows
// or a batch that the server drops goes one insert at a time from then on,
// a single insert that it drops ends the pass. A server that refuses
// writes is waited for instead: the statement is not what it refuses.
InsertPass::Recovery InsertPass::recoverConnection(bool atCommit, uint32_t writesRefusedBy) {
  if (!atCommit && !progressSinceReconnect_ && writesRefusedBy == 0) {
    if (inserts_.oneByOne()) {
      recovery_.lostAgainAtOnce();
      recovery_.reportGivenUp(bookings_.bookingCount - start_);
      return Recovery::kGaveUp;
    }
    inserts_.sendOneByOne();
  }
  for (;;) {
    const bool continuesEarlierLoss = next_ <= lostAt_;
    if (!continuesEarlierLoss) lostAt_ = next_;
    ReadBack found = ReadBack::kNotCommitted;
    int keptEnd = start_;
    bool logRowStored = false;
    const bool reconnected = recovery_.reconnect(continuesEarlierLoss, writesRefusedBy);
    bool kept = false;
    if (reconnected) {
      kept = tablesKeepRows();
      // Lost again while asking or reading: another loss.
      if (session_.connectionLost()) continue;
    }
    if (!reconnected) {
      found = ReadBack::kUnknown;
    } else if (kept) {
      if ((found = readBackKept(atCommit, keptEnd, logRowStored)) == ReadBack::kLost) continue;
    } else if (atCommit) {
      if ((found = readBack()) == ReadBack::kLost) continue;
    }
    if (found == ReadBack::kUnknown) {
      recovery_.reportGivenUp(bookings_.bookingCount - start_);
      return Recovery::kGaveUp;
    }
    progressSinceReconnect_ = false;
    if (kept) {
      recovery_.reportRestored(keptEnd - start_, std::max(0, next_ - keptEnd));
      return keepStored(keptEnd, logRowStored) ? Recovery::kCommitted : Recovery::kSendAgain;
    }
    const int open = next_ - start_;
    if (found == ReadBack::kCommitted) {
      recovery_.reportRestored(open, 0);
      transactionCommitted();
      return Recovery::kCommitted;
    }
    recovery_.reportRestored(0, open);
    backToStart();
    return Recovery::kSendAgain;
  }
}

// Whether the open transaction, whose COMMIT was sent when the connection
// was lost, is committed: kUnknown when the server does not let the rows be
// read.
InsertPass::ReadBack InsertPass::readBack() {
  bool committed = false;
  bool known = session_.setCausalReads(true) == 0;
  if (const auto reported = reported_.find(next_); reported != reported_.end()) {
    int count = 0;
    known = known && SQLCountQvs001Log(session_, reported->second, count) == 0;
    const auto before = committedLogRows_.find(runLogRowKey(reported->second));
    committed = count > (before == committedLogRows_.end() ? 0 : before->second);
  } else {
    std::vector<bool> imported;
    known = known && SQLSelectImportedQvs321Bch(session_, bookings_, start_, next_, imported);
    committed = std::find(imported.begin(), imported.end(), false) == imported.end();
  }
  session_.setCausalReads(false);
  // The reads' snapshot ends here: what is sent again is a transaction of
  // its own.
  session_.rollback();
  if (session_.connectionLost()) return ReadBack::kLost;
  if (!known) return ReadBack::kUnknown;
  return committed ? ReadBack::kCommitted : ReadBack::kNotCommitted;
}

// Whether the booking table or the log table keeps rows without a COMMIT;
// asked once, when first needed. A server that does not answer leaves the
// question open: the pass does as with transactions, and asks again.
bool InsertPass::tablesKeepRows() {
  if (!tablesKnown_) tablesKnown_ = SQLSelectTableTransactions(session_, tables_) == 0;
  return tables_.bookingsKeptWithoutCommit || tables_.logRowsKeptWithoutCommit;
}

// What a table without transactions kept of the open transaction, the
// session made again or the transaction undone; atCommit when its COMMIT
// was sent. keptEnd: the bookings from start_ before it are stored (on a
// booking table with transactions: all of the transaction's when its
// COMMIT went through, else none); logRowStored: the log row of the report
// at next_ is stored. kCommitted when all of the transaction is stored,
// kNotCommitted when some of it is to be sent again.
InsertPass::ReadBack InsertPass::readBackKept(bool atCommit, int& keptEnd, bool& logRowStored) {
  keptEnd = start_;
  logRowStored = false;
  const auto reported = reported_.find(next_);
  const bool hasReport = reported != reported_.end();
  bool known = session_.setCausalReads(true) == 0;
  std::vector<bool> imported;
  if (tables_.bookingsKeptWithoutCommit) {
    // After a report the batch stopped at the failure; otherwise the one
    // that the loss struck may have run in part.
    const int end = hasReport ? next_ : std::max(next_, inserts_.sentEnd());
    known = known && SQLSelectImportedQvs321Bch(session_, bookings_, start_, end, imported);
    if (known) keptEnd = storedEnd(imported);
  } else if (atCommit) {
    known = known && SQLSelectImportedQvs321Bch(session_, bookings_, start_, next_, imported);
    if (known && std::find(imported.begin(), imported.end(), false) == imported.end()) keptEnd = next_;
  }
  if (known && hasReport && (tables_.logRowsKeptWithoutCommit || (atCommit && keptEnd >= next_))) {
    int count = 0;
    known = SQLCountQvs001Log(session_, reported->second, count) == 0;
    const auto before = committedLogRows_.find(runLogRowKey(reported->second));
    logRowStored = count > (before == committedLogRows_.end() ? 0 : before->second);
  }
  session_.setCausalReads(false);
  session_.rollback();
  if (session_.connectionLost()) return ReadBack::kLost;
  if (!known) return ReadBack::kUnknown;
  return keptEnd >= next_ && (!hasReport || logRowStored) ? ReadBack::kCommitted : ReadBack::kNotCommitted;
}

// Past the stored bookings from start_ on, imported[i] telling of booking
// start_ + i: they end at the first one not there, or at one that an
// earlier booking of the same person, day and minute keeps out (it fails
// as a duplicate of that one, however far the batch ran).
int InsertPass::storedEnd(const std::vector<bool>& imported) const {
  int end = start_;
  for (; end - start_ < static_cast<int>(imported.size()) && imported[end - start_]; ++end) {
    const BookingRecord& booking = bookings_.records[end];
    for (int earlier = end - 1; earlier >= 0; --earlier) {
      const BookingRecord& other = bookings_.records[earlier];
      // Sorted by personnel number and date: the same key lies just before.
      if (other.personnelNumber.view() != booking.personnelNumber.view() ||
          other.bookingDate.view() != booking.bookingDate.view()) {
        break;
      }
      if (other.bookingTime.view() == booking.bookingTime.view()) return end;
    }
  }
  return end;
}

// Takes what a table without transactions kept as committed and goes on
// from the first booking that is to be sent again: true when the whole
// transaction was kept.
bool InsertPass::keepStored(int keptEnd, bool logRowStored) {
  const bool hasReport = reported_.count(next_) > 0;
  if (keptEnd >= next_ && (!hasReport || logRowStored)) {
    if (!hasReport) next_ = keptEnd;
    transactionCommitted();
    inserts_.restart();
    return true;
  }
  if (hasReport && logRowStored) logRowStoredAt_ = next_;
  start_ = std::min(keptEnd, next_);
  backToStart();
  return false;
}
