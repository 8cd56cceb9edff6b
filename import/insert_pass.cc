#include "import/insert_pass.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "import/retry_pause.h"
#include "inserts/imported_bookings.h"
#include "platform/console.h"
#include "platform/decimal.h"
#include "runlog/error_report.h"

namespace {

// The nine lines of a failed insert, then the error report with its log row.
void reportFailedInsert(Session& session, RunLogRecord& runLog, const BookingRecord& booking, int result,
                        const Designator& designator) {
  consolePrintf("Fehler beim Einfuegen der Buchung in Qvs321Bch (%d)\n", result);
  consolePrintf("Schemaname:  <%s>\n", booking.schemaName.c_str());
  consolePrintf("Personalnummer:  <%s>\n", booking.personnelNumber.c_str());
  consolePrintf("Buchungsdatum:   <%s>\n", booking.bookingDate.c_str());
  consolePrintf("Buchungsuhrzeit: <%s>\n", booking.bookingTime.c_str());
  consolePrintf("Funktionscode:   <%d>\n", 25);
  consolePrintf("Funktionsname:   <%s>\n", designator.c_str());
  consolePrintf("Kostenstelle:    <%s>\n", booking.costCentre.c_str());
  consoleWrite("\nSQL-Fehler:\n");
  reportError(session, runLog, "Qvs321Bch", booking.personnelNumber.c_str(),
              parseDecimal(booking.bookingDate.view()), 1065, "SQLInsertQvs321Bch", 1);
}

}  // namespace

InsertPass::InsertPass(Session& session, const BookingArray& bookings, const Designator& designator,
                       ConnectionRecovery& recovery, RunLogRecord& runLog, bool savingRoundTrips)
    : session_(session),
      runLog_(runLog),
      bookings_(bookings),
      designator_(designator),
      inserts_(session, designator, savingRoundTrips),
      recovery_(recovery) {}

// 100 ms before the first try again, doubling with each.
void InsertPass::pauseBeforeAttempt(int attempt) {
  std::this_thread::sleep_for(retryPause(std::chrono::milliseconds(100), attempt,
                                         std::chrono::milliseconds(100 << kMaxAttempts), random_));
}

InsertPass::Outcome InsertPass::insertAll() { return insertFrom() ? Outcome::kDone : Outcome::kGaveUp; }

InsertPass::Outcome InsertPass::commitAll() {
  for (;;) {
    if (session_.transactionUndoneBy() == 0) {
      if (session_.commit() == 1) return Outcome::kDone;
      if (session_.connectionLost()) {
        const Recovery recovered = recoverConnection(true);
        if (recovered == Recovery::kCommitted) return Outcome::kDone;
        if (recovered == Recovery::kGaveUp || !insertFrom()) return Outcome::kGaveUp;
        continue;
      }
      if (session_.transactionUndoneBy() == 0) return Outcome::kFailed;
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
      if (logRowStoredAt_ != next_) SQLInsertQvs001Log(session_, reported->second);
      if (!commitReport()) return false;
      continue;
    }
    const int result = inserts_.insert(bookings_, next_);
    if (session_.connectionLost()) {
      if (recoverConnection(false) == Recovery::kGaveUp) return false;
      continue;
    }
    if (session_.transactionUndoneBy() != 0) {
      if (!sendAgain()) return false;
      continue;
    }
    if (result != 0) {
      reportFailedInsert(session_, runLog_, bookings_.records[next_], result, designator_);
      reported_[next_] = runLog_;
      if (!commitReport()) return false;
      continue;
    }
    ++next_;
    if (next_ > struckAt_) attempts_ = 0;
  }
  return true;
}

// Commits the rows since start_ with the log row of the failure at next_,
// after which the pass goes on with the booking after it. A COMMIT that
// fails without undoing anything is passed over, as the run always has.
bool InsertPass::commitReport() {
  if (session_.transactionUndoneBy() == 0) {
    session_.commit();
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
  if (const auto reported = reported_.find(next_); reported != reported_.end()) {
    ++committedLogRows_[runLogRowKey(reported->second)];
    ++next_;
  }
  reported_.erase(reported_.begin(), reported_.lower_bound(next_));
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
// be made again.
InsertPass::Recovery InsertPass::recoverConnection(bool atCommit) {
  for (;;) {
    const bool continuesEarlierLoss = next_ <= lostAt_;
    if (!continuesEarlierLoss) lostAt_ = next_;
    ReadBack found = ReadBack::kNotCommitted;
    int keptEnd = start_;
    bool logRowStored = false;
    const bool reconnected = recovery_.reconnect(continuesEarlierLoss);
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
