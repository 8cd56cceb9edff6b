#include "session/db_batch.h"

#include <cstring>

bool DbBatch::add(std::string_view statement) {
  if (state_ != State::kFilling || count_ == kMaxStatements) return false;
  const std::size_t start = begin(count_);
  // The first statement goes whatever the server's limit: a single
  // statement is never longer than the least (Session::statementLimit).
  if (statement.size() + 1 > kMaxBytes - start) return false;
  if (count_ > 0 && start + statement.size() > session_.statementLimit()) return false;
  std::memcpy(text_ + start, statement.data(), statement.size());
  ends_[count_] = static_cast<std::uint32_t>(start + statement.size());
  text_[ends_[count_]] = '\0';
  ++count_;
  return true;
}

int DbBatch::next(QueryCursor& cursor) {
  if (taken_ >= count_ || state_ == State::kStopped) return kStatementNotRun;
  int result = 0;
  if (state_ == State::kFilling && count_ > 1) {
    for (std::size_t i = 0; i + 1 < count_; ++i) text_[ends_[i]] = ';';
    result = session_.executeMultiple(std::string_view(text_, ends_[count_ - 1]), cursor);
    if (result == kMultipleStatementsRefused) {
      for (std::size_t i = 0; i + 1 < count_; ++i) text_[ends_[i]] = '\0';
      state_ = State::kOneByOne;
    } else {
      state_ = State::kSentTogether;
    }
  } else if (state_ == State::kFilling) {
    state_ = State::kOneByOne;
  }
  if (state_ == State::kOneByOne) {
    cursor.statementText = text_ + begin(taken_);
    result = session_.execute(cursor);
  } else if (taken_ > 0) {
    result = session_.nextResult(cursor);
    // The text holds as many statements as were added; a shorter answer
    // means that the rest did not run.
    if (result == kNoFurtherResult) result = kStatementNotRun;
  }
  ++taken_;
  if (result != 0) state_ = State::kStopped;
  return result;
}

void DbBatch::clear() {
  count_ = 0;
  taken_ = 0;
  state_ = State::kFilling;
}
