#include "import/insert_pass.h"

#include <chrono>
#include <random>
#include <thread>

#include "db/db_session.h"
#include "platform/console.h"
#include "platform/decimal.h"
#include "runlog/error_report.h"

namespace {

// The nine lines of a failed insert, then the error report with its log row.
void reportFailedInsert(const BookingRecord& booking, int result, const Designator& designator) {
  consolePrintf("Fehler beim Einfuegen der Buchung in Qvs321Bch (%d)\n", result);
  consolePrintf("Schemaname:  <%s>\n", booking.schemaName.c_str());
  consolePrintf("Personalnummer:  <%s>\n", booking.personnelNumber.c_str());
  consolePrintf("Buchungsdatum:   <%s>\n", booking.bookingDate.c_str());
  consolePrintf("Buchungsuhrzeit: <%s>\n", booking.bookingTime.c_str());
  consolePrintf("Funktionscode:   <%d>\n", 25);
  consolePrintf("Funktionsname:   <%s>\n", designator.c_str());
  consolePrintf("Kostenstelle:    <%s>\n", booking.costCentre.c_str());
  consoleWrite("\nSQL-Fehler:\n");
  reportError("Qvs321Bch", booking.personnelNumber.c_str(), parseDecimal(booking.bookingDate.view()), 1065,
              "SQLInsertQvs321Bch", 1);
}

// 100 ms before the first try again, doubling with each, each between half
// and one and a half times that.
void pauseBeforeAttempt(int attempt) {
  static std::minstd_rand random(std::random_device{}());
  const int middle = 100 << (attempt - 1);
  std::uniform_int_distribution<int> spread(middle / 2, middle + middle / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(spread(random)));
}

}  // namespace

InsertPass::InsertPass(const BookingArray& bookings, const Designator& designator)
    : bookings_(bookings), designator_(designator), inserts_(designator) {}

InsertPass::Outcome InsertPass::insertAll() { return insertFrom() ? Outcome::kDone : Outcome::kGaveUp; }

InsertPass::Outcome InsertPass::commitAll() {
  for (;;) {
    if (dbTransactionUndoneBy() == 0) {
      if (dbCommit() == 1) return Outcome::kDone;
      if (dbTransactionUndoneBy() == 0) return Outcome::kFailed;
    }
    if (!sendAgain() || !insertFrom()) return Outcome::kGaveUp;
  }
}

// Inserts the bookings from next_ on; false when the pass gave up.
bool InsertPass::insertFrom() {
  while (next_ < bookings_.bookingCount) {
    if (const auto reported = reported_.find(next_); reported != reported_.end()) {
      // Sent again: the report was printed, its log row is written anew.
      SQLInsertQvs001Log(reported->second);
      if (!commitReport()) return false;
      continue;
    }
    const int result = inserts_.insert(bookings_, next_);
    if (dbTransactionUndoneBy() != 0) {
      if (!sendAgain()) return false;
      continue;
    }
    if (result != 0) {
      reportFailedInsert(bookings_.records[next_], result, designator_);
      reported_[next_] = processRunLog();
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
  if (dbTransactionUndoneBy() == 0) {
    dbCommit();
    if (dbTransactionUndoneBy() == 0) {
      reported_.erase(reported_.begin(), reported_.upper_bound(next_));
      start_ = ++next_;
      attempts_ = 0;
      return true;
    }
  }
  return sendAgain();
}

// The server has undone the open transaction: rolls back and goes back to
// its first booking, or gives up. The bookings counted are those whose rows
// were undone.
bool InsertPass::sendAgain() {
  const uint32_t cause = dbTransactionUndoneBy();
  dbRollback();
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
  next_ = start_;
  inserts_.restart(reported_.empty() ? -1 : reported_.begin()->first);
  return true;
}
