#include "inserts/imported_bookings.h"

#include <memory>

#include "session/db_batch.h"
#include "session/statement_buffer.h"

namespace {

// The question whether the booking table holds the row that the booking's
// insert would add; it goes where the run's insert would go.
bool formatImportedQuery(Session& session, const BookingRecord& booking, char* buffer, std::size_t size) {
  BookingRecord inserted = booking;
  setSecondsToZero(inserted);
  const QuotedValue personnelNumber(session, inserted.personnelNumber);
  const QuotedValue date(session, inserted.bookingDate);
  const QuotedValue time(session, inserted.bookingTime);
  return tryFormatStatement(buffer, size,
                            "SELECT 1 FROM QVS321BCH  WHERE BchPnr = '%s'  "
                            "AND BchUhr = str_to_date(concat('%s', '%s'),'%%d%%m%%y%%H%%i%%s')  "
                            "AND BchFkt = 25  LIMIT 1",
                            personnelNumber.c_str(), date.c_str(), time.c_str());
}

}  // namespace

bool SQLSelectImportedQvs321Bch(Session& session, const BookingArray& bookings, int first, int end,
                                std::vector<bool>& imported) {
  imported.assign(end > first ? end - first : 0, false);
  char text[500];
  // 65 KB: too large for the stack of every platform.
  const std::unique_ptr<DbBatch> questions = std::make_unique<DbBatch>(session);
  DbBatch& batch = *questions;
  for (int next = first; next < end;) {
    batch.clear();
    int batchEnd = next;
    while (batchEnd < end && formatImportedQuery(session, bookings.records[batchEnd], text, sizeof text) &&
           batch.add(text)) {
      ++batchEnd;
    }
    if (batchEnd == next) return false;
    for (int i = next; i < batchEnd; ++i) {
      QueryCursor cursor(nullptr);
      if (batch.next(cursor) != 0) return false;
      DbRow row = nullptr;
      const int fetched = session.fetchRow(cursor, row);
      session.freeResult(cursor);
      if (fetched == 0) imported[i - first] = true;
      if (fetched != 0 && fetched != kNoFurtherRow) return false;
    }
    next = batchEnd;
  }
  batch.clear();
  return true;
}
