#include "inserts/booking_inserts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "inserts/insert_text.h"
#include "inserts/row_values.h"
#include "session/db_batch.h"
#include "session/server_error.h"
#include "session/statement_buffer.h"

namespace {

// Rows of one statement, and its bytes: those of a batch, far below the
// server's max_allowed_packet.
constexpr int kMaxRows = 256;
constexpr std::size_t kMaxRowBytes = DbBatch::kMaxBytes;
// Rows of one array: nothing of them is parsed, so the server's cost per
// statement weighs more; with 1,024 rows instead of 256 it took about an
// eighth less CPU for 1,000,000 bookings. The session's statement limit
// cuts an array as it cuts a statement.
constexpr int kMaxArrayRows = 1024;
// A range that holds a failing booking is halved down to this many
// bookings, which then go as single statements: of 4, 16 and 256 (singles
// at once), 16 was as quick as the best with 0.1 % and with 1 % failing
// bookings (bench/README.md).
constexpr int kSinglesAt = 16;
// The statement of an array of rows: the values of the literal statement of
// many rows, the dates as the literal DATE and DATETIME texts.
constexpr char kBookingArrayInsert[] =
    "INSERT INTO QVS321BCH  (BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst)  VALUES (?, ?, ?, 25, ?, ?)";
constexpr int kArrayColumns = 5;
// After a statement of many rows failed, fresh statements start at half its
// size, down to this; each that passes doubles it again, up to kMaxRows
// (kMaxArrayRows for arrays). A
// range with a failure in it is sent, undone and sent again in halves: the
// fewer rows it holds, the less of that.
constexpr int kLeastRows = 32;
// How far back a booking's key is looked for among the bookings of its
// person and day (records sorted by personnel number and date).
constexpr int kRepeatLookBack = 32;
// The lock wait timeout of single statements sent again after a statement
// of many rows waited the whole timeout: the least that MySQL takes too.
constexpr int kShortLockWaitSeconds = 1;
// The server's answer to a row whose key the table holds.
constexpr uint32_t kDuplicateEntry = 1062;

// The bookings from index on, before limit, as one statement in
// rowsStatement, as many as its bytes and the session's statement limit
// take; returns past the last one.
int formatRows(Session& session, const BookingArray& bookings, int index, int limit,
               const char* quotedDesignator, char (&rowsStatement)[kMaxRowBytes]) {
  constexpr std::size_t kHead = sizeof kBookingInsertHead - 1;
  static_assert(kHead + kMaxRowValues < sizeof rowsStatement);
  // A statement of one row is no longer than a single insert, which every
  // server's limit takes: the first row always goes.
  const std::size_t statementLimit = session.statementLimit();
  std::memcpy(rowsStatement, kBookingInsertHead, kHead);
  std::size_t length = kHead;
  int end = index;
  // Each row is written in place and taken back when the bytes end before
  // it; a separator and the end byte are room enough.
  while (end < limit && length + 1 + kMaxRowValues + 1 <= sizeof rowsStatement &&
         (end == index || length + 1 + kMaxRowValues <= statementLimit)) {
    if (end > index) rowsStatement[length++] = ',';
    length += appendRowValues(session, bookings.records[end], quotedDesignator, rowsStatement + length);
    ++end;
  }
  rowsStatement[length] = '\0';
  return end;
}

// Whether booking index repeats the key of a booking just before it, of
// the same person, day and minute: its insert fails as a duplicate, unless
// that earlier one failed for another reason. A guess for choosing its
// company, never its result.
bool repeatsKey(const BookingArray& bookings, int index) {
  const BookingRecord& booking = bookings.records[index];
  for (int earlier = index - 1; earlier >= 0 && earlier >= index - kRepeatLookBack; --earlier) {
    const BookingRecord& other = bookings.records[earlier];
    if (other.personnelNumber.view() != booking.personnelNumber.view() ||
        other.bookingDate.view() != booking.bookingDate.view()) {
      return false;
    }
    if (other.bookingTime.view() == booking.bookingTime.view()) return true;
  }
  return false;
}

// Whether sql_mode names a strict mode among its comma-separated modes.
bool strictMode(std::string_view modes) {
  while (!modes.empty()) {
    const std::size_t comma = modes.find(',');
    const std::string_view mode = modes.substr(0, comma);
    if (mode == "STRICT_TRANS_TABLES" || mode == "STRICT_ALL_TABLES") return true;
    if (comma == std::string_view::npos) break;
    modes.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// The statement buffers and the batch: 130 KB, made once per pass rather
// than on the stack.
struct BookingInserts::Buffers {
  explicit Buffers(Session& session) : singles(session) {}
  char rows[kMaxRowBytes];
  char single[kBookingStatementSize];
  DbBatch singles;
  // An array's values, column by column (TextRows), and the texts made for
  // it: each booking's date and its date and time.
  const char* values[kArrayColumns * kMaxArrayRows];
  unsigned long lengths[kArrayColumns * kMaxArrayRows];
  char dates[kMaxArrayRows][11];
  char stamps[kMaxArrayRows][20];
  // The bookings of the question of askStored, by their number in it.
  int asked[kMaxArrayRows];
};

// The bookings from index on, before limit, as the rows of an array in
// buffers, as many as the session's statement limit takes and as long as
// their date and time are plain (row_values.h): the others keep the
// literal statement's str_to_date. Returns past the last one; index itself
// when it is not plain.
// Asks the server which of the bookings from index on have their key in
// the booking table already, as many as one statement takes (up to
// kMaxArrayRows, those with a plain date and time), into stored_: 0, or the
// statement's result when it failed.
int BookingInserts::askStored(const BookingArray& bookings, int index) {
  static constexpr char kHead[] = "SELECT q.k FROM (";
  static constexpr char kTail[] =
      ") AS q JOIN QVS321BCH AS b ON b.BchPnr = q.p AND b.BchUhr = q.u AND b.BchFkt = 25 "
      "LIMIT 18446744073709551615";
  char* text = buffers_->rows;
  const std::size_t room =
      std::min(sizeof buffers_->rows, session_.statementLimit()) - std::min(sizeof kTail, session_.statementLimit());
  std::size_t length = sizeof kHead - 1;
  std::memcpy(text, kHead, length);
  int* asked = buffers_->asked;
  int count = 0;
  int end = index;
  for (; end < bookings.bookingCount && count < kMaxArrayRows; ++end) {
    const BookingRecord& booking = bookings.records[end];
    char date[11];
    char time[9];
    char number[2 * decltype(booking.personnelNumber)::kCapacity + 1];
    if (!literalDate(booking.bookingDate.c_str(), date) || !literalTime(booking.bookingTime.c_str(), time) ||
        !session_.escapeText(booking.personnelNumber.view(), number, sizeof number)) {
      continue;
    }
    char entry[160];
    const int written =
        count == 0 ? std::snprintf(entry, sizeof entry, "SELECT 0 AS k, '%s' AS p, TIMESTAMP'%s %s' AS u", number,
                                   date, time)
                   : std::snprintf(entry, sizeof entry, "%s(%d, '%s', TIMESTAMP'%s %s')",
                                   count == 1 ? " UNION ALL VALUES " : ", ", count, number, date, time);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof entry ||
        length + static_cast<std::size_t>(written) >= room) {
      break;
    }
    std::memcpy(text + length, entry, static_cast<std::size_t>(written));
    length += static_cast<std::size_t>(written);
    asked[count++] = end;
  }
  stored_.clear();
  askedEnd_ = end;
  if (count == 0) {
    // Not even one key fits the server's statement limit.
    if (end < bookings.bookingCount) askingStored_ = false;
    return 0;
  }
  std::memcpy(text + length, kTail, sizeof kTail);
  QueryCursor cursor(text);
  if (const int result = session_.execute(cursor); result != 0) return result;
  DbRow row = nullptr;
  while (session_.fetchRow(cursor, row) == 0) {
    const long k = row[0] != nullptr ? std::strtol(row[0], nullptr, 10) : -1;
    if (k >= 0 && k < count) stored_.push_back(asked[k]);
  }
  session_.freeResult(cursor);
  std::sort(stored_.begin(), stored_.end());
  return 0;
}

bool BookingInserts::storedBefore(int index) const {
  return std::binary_search(stored_.begin(), stored_.end(), index);
}

// Whether booking index goes alone: it most likely fails.
bool BookingInserts::goesAlone(const BookingArray& bookings, int index) const {
  return repeatsKey(bookings, index) || storedBefore(index);
}

int BookingInserts::formatArray(const BookingArray& bookings, int index, int limit, TextRows& rows) {
  Buffers& b = *buffers_;
  const std::size_t statementLimit = session_.statementLimit();
  const unsigned long designatorLength = static_cast<unsigned long>(designator_.view().size());
  std::size_t bytes = kArrayPacketRoom;
  int end = index;
  while (end < limit) {
    const int row = end - index;
    const BookingRecord& booking = bookings.records[end];
    char time[9];
    if (!literalDate(booking.bookingDate.c_str(), b.dates[row]) ||
        !literalTime(booking.bookingTime.c_str(), time)) {
      break;
    }
    std::memcpy(b.stamps[row], b.dates[row], 10);
    b.stamps[row][10] = ' ';
    std::memcpy(b.stamps[row] + 11, time, sizeof time);
    const char* const texts[kArrayColumns] = {booking.personnelNumber.c_str(), b.dates[row], b.stamps[row],
                                              designator_.c_str(), booking.costCentre.c_str()};
    const unsigned long lengths[kArrayColumns] = {
        static_cast<unsigned long>(booking.personnelNumber.view().size()), 10, 19, designatorLength,
        static_cast<unsigned long>(booking.costCentre.view().size())};
    std::size_t rowBytes = 0;
    for (int column = 0; column < kArrayColumns; ++column) {
      b.values[column * kMaxArrayRows + row] = texts[column];
      b.lengths[column * kMaxArrayRows + row] = lengths[column];
      rowBytes += lengths[column] + kArrayValueRoom;
    }
    // The first row always goes: shorter than a single insert.
    if (end > index && bytes + rowBytes > statementLimit) break;
    bytes += rowBytes;
    ++end;
  }
  rows.statementText = kBookingArrayInsert;
  rows.columnCount = kArrayColumns;
  rows.rowCount = end - index;
  rows.rowStride = kMaxArrayRows;
  rows.values = b.values;
  rows.lengths = b.lengths;
  return end;
}

BookingInserts::BookingInserts(Session& session, const Designator& designator, bool savingRoundTrips)
    : session_(session),
      designator_(designator),
      savingRoundTrips_(savingRoundTrips),
      buffers_(std::make_unique<Buffers>(session)) {}

BookingInserts::~BookingInserts() = default;

int BookingInserts::setLockWait(int seconds, bool keepingLastError) {
  char text[80];
  formatStatement(session_, text, sizeof text, "SET SESSION innodb_lock_wait_timeout = %d", seconds);
  QueryCursor cursor(text);
  const int result = keepingLastError ? session_.executeKeepingLastError(cursor) : session_.execute(cursor);
  if (result == 0) session_.freeResult(cursor);
  return result;
}

int BookingInserts::insert(const BookingArray& bookings, int index) {
  if (index > reported_) reported_ = -1;
  if (sent_ == Sent::kNothing || index != next_ || index >= end_) send(bookings, index);
  int result = 0;
  if (sent_ == Sent::kFailed) {
    result = failure_;
  } else if (sent_ == Sent::kSingles) {
    QueryCursor cursor(nullptr);
    result = buffers_->singles.next(cursor);
    if (result == kStatementNotRun) {
      // Not sent after all: it starts a batch of its own.
      sendSingles(bookings, index, limit(bookings, index), false);
      result = buffers_->singles.next(cursor);
    }
    if (result == 0) session_.freeResult(cursor);
  }
  next_ = index + 1;
  if (result != 0) {
    // Nothing after a failure ran: the next insert starts anew.
    end_ = next_;
    sent_ = Sent::kNothing;
    suspectEnd_ = 0;
  }
  if (waitShortened_ && next_ >= end_) restoreLockWait();
  return result;
}

void BookingInserts::restart(int reported) {
  if (waitShortened_) restoreLockWait();
  // A new session may take arrays where the last did not.
  arrays_ = true;
  sent_ = Sent::kNothing;
  next_ = end_ = suspectEnd_ = sentEnd_ = 0;
  reported_ = reported;
  // What the table holds is asked again: the rows sent since the last
  // commit are gone.
  askedEnd_ = 0;
  stored_.clear();
}

// Past the last booking that may go with booking index: before a range
// known to hold a failure ends, and before a reported booking.
int BookingInserts::limit(const BookingArray& bookings, int index) const {
  int limit = suspectEnd_ > index ? suspectEnd_ : bookings.bookingCount;
  if (reported_ > index && reported_ < limit) limit = reported_;
  return limit;
}

void BookingInserts::send(const BookingArray& bookings, int index) {
  if (form_ == Form::kUnknown) askForm();
  for (;;) {
    const bool suspect = suspectEnd_ > index;
    int end = limit(bookings, index);
    if (form_ != Form::kRows || oneByOne_ || (suspect && (suspectWaited_ || end - index <= kSinglesAt))) {
      sendSingles(bookings, index, end, suspect && suspectWaited_);
      return;
    }
    if (!suspect) {
      if (askingStored_ && index >= askedEnd_) {
        if (const int result = askStored(bookings, index); result != 0) {
          if (failedWithoutAnswer(result, index)) return;
          // A server that cannot answer (no table value constructor, no
          // right to read the table) is not asked again.
          askingStored_ = false;
          stored_.clear();
        }
      }
      // A booking that repeats a key, or whose key the table holds, goes
      // alone, the rows before it without it.
      if (goesAlone(bookings, index)) {
        sendSingles(bookings, index, index + 1, false);
        return;
      }
      end = repeatEnd(bookings, index, std::min(end, index + rowsWanted_));
    }
    const int wanted = suspect ? (end - index) / 2 : end - index;
    if (wanted == 1) {
      // One row gains nothing from a statement of many, whose text for it
      // would fail beside the single statement's: the single goes.
      sendSingles(bookings, index, index + 1, suspect && suspectWaited_);
      return;
    }
    int rowsEnd = index;
    int result = kArraysRefused;
    if (arrays_) {
      TextRows rows;
      rowsEnd = formatArray(bookings, index, index + wanted, rows);
      if (rowsEnd > index) {
        result = session_.executeArray(rows);
        // A session without arrays says so at once, and keeps saying it
        // until it is made again.
        if (result == kArraysRefused) arrays_ = false;
      }
    }
    if (result == kArraysRefused) {
      rowsEnd = formatRows(session_, bookings, index, index + std::min(wanted, kMaxRows), quotedDesignator_,
                           buffers_->rows);
      if (rowsEnd == index + 1) {
        // Only one row fits the server's limit: the single statement goes,
        // rather than a second text for its row that would fail beside it.
        sendSingles(bookings, index, index + 1, suspect && suspectWaited_);
        return;
      }
      QueryCursor cursor(buffers_->rows);
      result = session_.execute(cursor);
      if (result == 0) session_.freeResult(cursor);
    }
    next_ = index;
    if (result == 0) {
      if (!suspect) rowsWanted_ = std::min(arrays_ ? kMaxArrayRows : kMaxRows, rowsWanted_ * 2);
      sent_ = Sent::kRows;
      end_ = rowsEnd;
      sentEnd_ = std::max(sentEnd_, end_);
      return;
    }
    if (failedWithoutAnswer(result, index)) return;
    // InnoDB has undone this statement alone (the transaction holds: a lock
    // wait timeout here is one that undid only the statement); a booking of
    // it fails.
    if (!suspect) {
      rowsWanted_ = std::max(kLeastRows, rowsWanted_ / 2);
      // A key the table held before the run, most likely: the table may
      // hold more of them.
      if (session_.lastError().errorNumber == kDuplicateEntry) askingStored_ = savingRoundTrips_;
    }
    suspectEnd_ = rowsEnd;
    suspectWaited_ =
        serverErrorMeaning(session_.lastError().errorNumber, false) == ServerErrorMeaning::kLockWaitEnded;
  }
}

// Whether the statement sent for booking index failed with result without
// an answer of its own: undone, lost, interrupted or refused for want of
// writes. No row of it is to blame; result becomes the booking's, and the
// pass sends it again as it was.
bool BookingInserts::failedWithoutAnswer(int result, int index) {
  const ServerErrorMeaning meaning = serverErrorMeaning(session_.lastError().errorNumber, false);
  if (session_.transactionUndoneBy() == 0 && !session_.connectionLost() &&
      meaning != ServerErrorMeaning::kStatementInterrupted && meaning != ServerErrorMeaning::kWritesRefused) {
    return false;
  }
  sent_ = Sent::kFailed;
  failure_ = result;
  end_ = index + 1;
  return true;
}

// Past the bookings from index on, before limit, that may go in one
// statement of many rows: before the first that goes alone.
int BookingInserts::repeatEnd(const BookingArray& bookings, int index, int limit) const {
  for (int i = index + 1; i < limit; ++i) {
    if (goesAlone(bookings, i)) return i;
  }
  return limit;
}

// The single statements of the bookings from index on, before limit, as
// many as a batch takes.
void BookingInserts::sendSingles(const BookingArray& bookings, int index, int limit, bool shortenWait) {
  if (shortenWait && !waitShortened_) waitShortened_ = setLockWait(kShortLockWaitSeconds, false) == 0;
  DbBatch& singles = buffers_->singles;
  singles.clear();
  if (!formatBookingInsert(session_, bookings.records[index], designator_, buffers_->single)) {
    endForStatementTooLong(session_);
  }
  singles.add(buffers_->single);
  next_ = index;
  end_ = index + 1;
  // The following inserts go along while they fit; one that does not fit
  // its buffer waits for its turn, when it ends the run.
  while (savingRoundTrips_ && !oneByOne_ && end_ < limit &&
         formatBookingInsert(session_, bookings.records[end_], designator_, buffers_->single) &&
         singles.add(buffers_->single)) {
    ++end_;
  }
  sent_ = Sent::kSingles;
  sentEnd_ = std::max(sentEnd_, end_);
}

// Whether statements of many rows are exact on this session: a strict
// sql_mode and an InnoDB booking table. A session that does not answer gets
// single statements.
void BookingInserts::askForm() {
  form_ = Form::kSingles;
  if (!savingRoundTrips_ || session_.connectionLost()) return;
  QueryCursor cursor(
      "SELECT @@SESSION.sql_mode, @@SESSION.innodb_lock_wait_timeout, (SELECT ENGINE FROM "
      "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'QVS321BCH')");
  if (session_.execute(cursor) != 0) return;
  if (!session_.escapeText(designator_.view(), quotedDesignator_, sizeof quotedDesignator_)) return;
  DbRow row = nullptr;
  if (session_.fetchRow(cursor, row) == 0 && row[0] != nullptr && row[1] != nullptr && row[2] != nullptr &&
      strictMode(row[0]) && std::strcmp(row[2], "InnoDB") == 0) {
    lockWaitSeconds_ = std::atoi(row[1]);
    form_ = Form::kRows;
  }
  session_.freeResult(cursor);
}

// Gives the session its own lock wait timeout back. Sent right after the
// failure it may follow, before that is reported, so it keeps the failure.
void BookingInserts::restoreLockWait() {
  waitShortened_ = false;
  setLockWait(lockWaitSeconds_, true);
}
