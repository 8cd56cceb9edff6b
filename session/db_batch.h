// Statements sent together: one multi-statement text, one round trip.
//
// The server runs the statements of a batch in order and stops at the first
// that fails; the statements after it do not run. Their results are taken
// one by one, each exactly as Session::execute gives it (result code,
// stored result, last error), so a caller handles them as it would handle the
// statements sent one at a time, and knows that nothing after a failure ran.
//
// Only statements whose every value is escaped may be added: the server
// splits the text at each ';' outside a quoted value. A statement that puts a
// value into its text as it stands is run with Session::execute, which never runs
// in multi-statement mode.
//
// When the session cannot switch multi-statement mode on, the batch sends its
// statements one at a time instead, as each result is asked for: the same
// statements, results and order, only in more round trips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/session.h"

// next() for a statement after one that failed: it did not run.
inline constexpr int kStatementNotRun = -4;

class DbBatch {
 public:
  // Bounds that keep a batch far below the server's default
  // max_allowed_packet (16 MiB on MariaDB, 4 MiB on old MySQL servers).
  static constexpr std::size_t kMaxStatements = 256;
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  // The batch sends through session, which must outlive it.
  explicit DbBatch(Session& session) : session_(session) {}
  DbBatch(const DbBatch&) = delete;
  DbBatch& operator=(const DbBatch&) = delete;

  // Adds statement; false, with the batch unchanged, when it would exceed a
  // bound, or the session's statement limit (Session::statementLimit) as
  // the limit is at the moment of the add, or the batch has been sent
  // already.
  bool add(std::string_view statement);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Takes the result of the next statement into cursor, sending the batch
  // when nothing of it has been sent yet: what Session::execute returns for it, or
  // kStatementNotRun when one before it failed. Past the last statement it
  // answers kStatementNotRun too.
  int next(QueryCursor& cursor);

  // Empties the batch for new statements. Results not taken are discarded
  // by the session before its next statement.
  void clear();

 private:
  enum class State { kFilling, kSentTogether, kOneByOne, kStopped };

  // Where statement i begins in text_.
  std::size_t begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1] + 1; }

  // The statements, each followed by one separator byte: NUL while they are
  // sent one by one, ';' between them once they are sent together.
  Session& session_;
  char text_[kMaxBytes];
  std::uint32_t ends_[kMaxStatements];  // the separator's position
  std::size_t count_ = 0;
  std::size_t taken_ = 0;
  State state_ = State::kFilling;
};
