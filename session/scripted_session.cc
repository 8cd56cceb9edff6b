#include "session/scripted_session.h"

#include <cstring>
#include <utility>

#include "session/server_error.h"
#include "tests/support/statement_text.h"

namespace {

// The number execute answers, without running or recording the statement, once the connection is
// lost or closed.
constexpr uint32_t kServerGone = 2006;

// A SELECT or SHOW gets a stored result even with no rows, so fetchRow answers kNoFurtherRow
// rather than -1; the match is case-sensitive.
bool hasRows(std::string_view text) { return text.substr(0, 6) == "SELECT" || text.substr(0, 4) == "SHOW"; }

}  // namespace

// A stored result: its texts, and per row a pointer per column into them.
struct ScriptedSession::Result {
  std::vector<std::string> cells;
  // One pointer per cell in row-major order, nullptr where the scripted column is empty (its cell
  // then holds "").
  std::vector<char*> columns;
  // Taken from the first row; fetchRow steps through columns by this count.
  std::size_t columnCount = 0;
  std::size_t rowCount = 0;
};

ScriptedSession::~ScriptedSession() = default;

void ScriptedSession::answer(std::string needle, std::vector<ScriptedAnswer> answers) {
  rules_.push_back({std::move(needle), std::move(answers), 0});
}

ScriptedAnswer ScriptedSession::answerFor(std::string_view text) {
  for (Rule& rule : rules_) {
    // A rule with no answers never matches, so a later rule can answer instead.
    if (text.find(rule.needle) == std::string_view::npos || rule.answers.empty()) continue;
    const ScriptedAnswer& answer = rule.answers[rule.next];
    // Answers {A, B} give A, then B, then B for every later match.
    if (rule.next + 1 < rule.answers.size()) ++rule.next;
    return answer;
  }
  // No matching rule: error 0 and no rows, so the statement succeeds.
  return {};
}

bool ScriptedSession::hasRule(std::string_view text) const {
  for (const Rule& rule : rules_) {
    if (text.find(rule.needle) != std::string_view::npos && !rule.answers.empty()) return true;
  }
  return false;
}

void ScriptedSession::store(const ScriptedAnswer& answer, QueryCursor& cursor) {
  // A reused cursor would otherwise keep its earlier Result allocated.
  if (cursor.resultHandle != nullptr) freeResult(cursor);
  auto* result = new Result;
  result->rowCount = answer.rows.size();
  result->columnCount = answer.rows.empty() ? 0 : answer.rows.front().size();
  result->cells.reserve(result->rowCount * result->columnCount);
  for (const auto& row : answer.rows) {
    for (const auto& column : row) result->cells.push_back(column.value_or(""));
  }
  std::size_t cell = 0;
  // The pointers are taken only after every cell is pushed, so no later push_back can move the
  // texts they point into.
  for (const auto& row : answer.rows) {
    for (const auto& column : row) {
      result->columns.push_back(column ? result->cells[cell].data() : nullptr);
      ++cell;
    }
  }
  cursor.resultHandle = result;
  cursor.resultOwner = this;
  cursor.rowsFetched = 0;
}

int ScriptedSession::run(std::string_view text, QueryCursor& cursor) {
  return take(answerFor(text), text, cursor);
}

// The answer to one statement that reached the server, taken as the real
// session takes it.
int ScriptedSession::take(const ScriptedAnswer& answer, std::string_view text, QueryCursor& cursor) {
  if (answer.error != 0) {
    lastError_.errorNumber = answer.error;
    errorText_ = "scripted error " + std::to_string(answer.error);
    lastError_.errorText = errorText_.c_str();
    switch (serverErrorMeaning(answer.error, rollsBackOnTimeout)) {
      case ServerErrorMeaning::kConnectionLost:
        // The first cause of the loss is kept, even when later errors also lose the connection.
        if (connectionLostBy_ == 0) connectionLostBy_ = answer.error;
        // The statements after a failing one in a batch never reached the server, so their queued
        // answers are dropped.
        pending_.clear();
        break;
      case ServerErrorMeaning::kTransactionUndone:
        transactionUndoneBy_ = answer.error;
        break;
      default:
        break;
    }
    return static_cast<int>(answer.error);
  }
  lastError_.errorNumber = 0;
  if (!answer.rows.empty() || hasRows(text)) store(answer, cursor);
  return 0;
}

int ScriptedSession::execute(QueryCursor& cursor) {
  // A new statement drops the unread answers of the last multi-statement.
  pending_.clear();
  if (connectionLostBy_ != 0 || closed_) {
    lastError_.errorNumber = kServerGone;
    errorText_ = "Server has gone away";
    lastError_.errorText = errorText_.c_str();
    if (connectionLostBy_ == 0) connectionLostBy_ = kServerGone;
    return static_cast<int>(kServerGone);
  }
  sent_.emplace_back(cursor.statementText);
  return run(cursor.statementText, cursor);
}

int ScriptedSession::executeKeepingLastError(QueryCursor& cursor) {
  // Copied before execute, because errorText points into errorText_, which execute may overwrite.
  const uint32_t number = lastError_.errorNumber;
  const std::string text = lastError_.errorText;
  const int result = execute(cursor);
  lastError_.errorNumber = number;
  errorText_ = text;
  lastError_.errorText = errorText_.c_str();
  return result;
}

int ScriptedSession::executeSessionSetting(QueryCursor& cursor) { return execute(cursor); }

int ScriptedSession::executeMultiple(std::string_view text, QueryCursor& cursor) {
  // Refused before anything is recorded in sent_.
  if (refusesMultipleStatements) return kMultipleStatementsRefused;
  pending_.clear();
  if (connectionLostBy_ != 0 || closed_) {
    // Lets execute report the loss with 2006.
    QueryCursor lost("");
    return execute(lost);
  }
  std::string entry;
  // As the server splits it: at each ';' outside a quoted value.
  const std::vector<std::string> statements = splitStatements(std::string(text));
  for (const std::string& statement : statements) {
    entry += entry.empty() ? "" : " ; ";
    entry += statement;
  }
  sent_.push_back(entry);
  // The server runs the statements in order and stops at the first that
  // fails; the answers are taken one by one.
  int result = run(statements.front(), cursor);
  // When the first statement fails, nothing further is queued.
  if (result != 0) return result;
  for (std::size_t i = 1; i < statements.size(); ++i) {
    const ScriptedAnswer answer = answerFor(statements[i]);
    pending_.push_back(answer);
    // The failing answer is queued and collection stops there, as the server stops at the first
    // failure.
    if (answer.error != 0) break;
  }
  // What the statements after the first are, for answering them in turn.
  pendingTexts_.clear();
  // Pairs each queued answer with its statement: answer k of pending_ belongs to statements[k +
  // 1].
  for (std::size_t i = 1; i <= pending_.size(); ++i) pendingTexts_.emplace_back(statements[i]);
  return 0;
}

// 0 where the server says whether it is a node of a cluster, kArraysRefused
// where it does not, or the error number of a question that lost the
// connection or undid the transaction, as the real session takes the
// answer. (On a node the real session takes an array answered without an
// open transaction as 1213; a rule gives that answer here.)
int ScriptedSession::askCluster() {
  static constexpr char kQuestion[] = "SELECT @@wsrep_on";
  pending_.clear();
  sent_.emplace_back(kQuestion);
  QueryCursor question(kQuestion);
  // Without a rule the server answers "0", so it is not a node of a cluster and arrays run.
  const ScriptedAnswer answer = hasRule(kQuestion) ? answerFor(kQuestion) : ScriptedAnswer::row({"0"});
  if (const int asked = take(answer, kQuestion, question); asked != 0) {
    // Any other failure of the question counts as a refusal of arrays.
    return connectionLostBy_ != 0 || transactionUndoneBy_ != 0 ? asked : kArraysRefused;
  }
  DbRow row = nullptr;
  const bool answered = fetchRow(question, row) == 0 && row[0] != nullptr;
  freeResult(question);
  return answered ? 0 : kArraysRefused;
}

int ScriptedSession::executeArray(const TextRows& rows) {
  if (!takesArrays) return kArraysRefused;
  QueryCursor cursor("");
  if (connectionLostBy_ != 0 || closed_) return execute(cursor);
  if (!arrayPrepared_) {
    if (const int asked = askCluster(); asked != 0) {
      // A refusal turns arrays off for the rest of this session, since reopen does not set
      // takesArrays again.
      if (asked == kArraysRefused) takesArrays = false;
      return asked;
    }
    arrayPrepared_ = true;
  }
  pending_.clear();
  std::string entry = std::string(rows.statementText) + " <= ";
  for (int row = 0; row < rows.rowCount; ++row) {
    entry += row == 0 ? "(" : ",(";
    for (int column = 0; column < rows.columnCount; ++column) {
      // Values lie column by column: with rowStride 4, row 1 of column 2 is at 2 * 4 + 1 = 9.
      const std::size_t at = static_cast<std::size_t>(column) * static_cast<std::size_t>(rows.rowStride) +
                             static_cast<std::size_t>(row);
      entry += column > 0 ? ",'" : "'";
      entry.append(rows.values[at], rows.lengths[at]);
      entry += '\'';
    }
    entry += ')';
  }
  sent_.push_back(entry);
  const ScriptedAnswer answer = answerFor(entry);
  // Refused as the real session refuses it: nothing of it ran.
  if (refusesArrays(answer.error)) {
    // The question is asked again before the next array.
    arrayPrepared_ = false;
    takesArrays = preparesAgain(answer.error);
    return kArraysRefused;
  }
  const int result = take(answer, entry, cursor);
  // An array gives its caller no rows, so any stored result is freed at once.
  freeResult(cursor);
  return result;
}

int ScriptedSession::nextResult(QueryCursor& cursor) {
  // Also answered after a failure or a new statement has cleared the queue.
  if (pending_.empty()) return kNoFurtherResult;
  const ScriptedAnswer answer = pending_.front();
  const std::string text(pendingTexts_.front());
  pending_.pop_front();
  pendingTexts_.erase(pendingTexts_.begin());
  return take(answer, text, cursor);
}

int ScriptedSession::fetchRow(QueryCursor& cursor, DbRow& row) {
  const auto* result = static_cast<const Result*>(cursor.resultHandle);
  if (result == nullptr) return -1;
  if (cursor.rowsFetched >= result->rowCount) return kNoFurtherRow;
  // Row r starts at pointer r * columnCount: with 3 columns, row 2 starts at pointer 6.
  row = const_cast<char**>(result->columns.data() + cursor.rowsFetched * result->columnCount);
  ++cursor.rowsFetched;
  return 0;
}

int ScriptedSession::freeResult(QueryCursor& cursor) {
  if (cursor.resultHandle == nullptr) return -1;
  delete static_cast<Result*>(cursor.resultHandle);
  cursor.resultHandle = nullptr;
  cursor.resultOwner = nullptr;
  cursor.rowsFetched = 0;
  return 0;
}

int ScriptedSession::rollback() {
  QueryCursor rollback("ROLLBACK");
  const int result = execute(rollback);
  freeResult(rollback);
  // Cleared even when the ROLLBACK itself failed.
  transactionUndoneBy_ = 0;
  return result;
}

// waitSeconds plays no part; the answer comes from reopenAnswers.
int ScriptedSession::reopen(unsigned int) {
  sent_.emplace_back("<reopen>");
  pending_.clear();
  // A new connection asks the cluster question again before its first array.
  arrayPrepared_ = false;
  transactionUndoneBy_ = 0;
  const int answer = reopenAnswers.empty() ? 0 : reopenAnswers.front();
  if (!reopenAnswers.empty()) reopenAnswers.pop_front();
  if (answer != 0) {
    lastError_.errorNumber = static_cast<uint32_t>(answer);
    errorText_ = "scripted error " + std::to_string(answer);
    lastError_.errorText = errorText_.c_str();
    // A failed reopen leaves the connection lost with that number, so statements keep failing
    // until a reopen succeeds.
    connectionLostBy_ = static_cast<uint32_t>(answer);
    return answer;
  }
  connectionLostBy_ = 0;
  closed_ = false;
  return 0;
}

bool ScriptedSession::escapeText(std::string_view value, char* output, std::size_t outputSize) {
  if (outputSize == 0) return false;
  output[0] = '\0';
  // Each character may double, plus the terminator: a 3-character value needs 7 bytes. On refusal
  // the output has already been set to an empty text.
  if (outputSize < 2 * value.size() + 1) return false;
  char* out = output;
  for (const char c : value) {
    if (c == '\'' || c == '\\') *out++ = '\\';
    *out++ = c;
  }
  *out = '\0';
  return true;
}
