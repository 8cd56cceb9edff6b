#include "session/server_session.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/secret_memory.h"
#include "session/server_error.h"

static_assert(MYSQL_ERRMSG_SIZE <= 512, "ServerSession::kErrorTextSize holds every error text");

namespace {

MYSQL_RES* resultOf(const QueryCursor& cursor) { return static_cast<MYSQL_RES*>(cursor.resultHandle); }

// The least max_allowed_packet a server can be given.
constexpr std::size_t kLeastPacketLimit = 1024;
// Of a packet, what is not the statement's text: the command byte, and
// room to spare. The packet's own 4-byte header is not counted against the
// limit; it is left room for all the same.
constexpr std::size_t kPacketRoom = 64;

// The question of learnServer, in the forms a server may take: the
// session's limits and character sets, with the session's id and its
// server instance where the server tells them. The server's start time is
// the whole seconds of the statement's start less the whole seconds it has
// been up, both of one statement: exact, and different after every restart
// but one within the same second.
constexpr char kServerSettingsAndIdentity[] =
    "SELECT @@max_allowed_packet, @@character_set_client, @@character_set_connection, "
    "@@character_set_results, CONNECTION_ID(), "
    "CONCAT_WS('|', @@hostname, @@port, @@datadir, UNIX_TIMESTAMP() - VARIABLE_VALUE) "
    "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME'";
// MySQL 8 shows the status in the performance schema only.
constexpr char kServerSettingsAndIdentityOfMySql[] =
    "SELECT @@max_allowed_packet, @@character_set_client, @@character_set_connection, "
    "@@character_set_results, CONNECTION_ID(), "
    "CONCAT_WS('|', @@hostname, @@port, @@datadir, UNIX_TIMESTAMP() - VARIABLE_VALUE) "
    "FROM performance_schema.global_status WHERE VARIABLE_NAME = 'Uptime'";
constexpr char kServerSettings[] =
    "SELECT @@max_allowed_packet, @@character_set_client, @@character_set_connection, "
    "@@character_set_results";
constexpr const char* kServerQuestions[] = {kServerSettingsAndIdentity, kServerSettingsAndIdentityOfMySql,
                                            kServerSettings};

bool isDigits(const char* text) {
  return text != nullptr && text[0] != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
}

// The most columns of an array's rows.
constexpr int kMaxArrayColumns = 16;

// Whether the server behind connection runs prepared statements with array
// binding in one round trip: MariaDB's bulk execution. Elsewhere the client
// library would send each row on its own.
bool takesArrays(MYSQL* connection) {
  unsigned long capabilities = 0;
  unsigned long extended = 0;
  if (mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0 ||
      mariadb_get_infov(connection, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) != 0) {
    return false;
  }
  return (capabilities & CLIENT_MYSQL) == 0 && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// What a node of a cluster answers a statement whose transaction the
// cluster aborted: a deadlock.
constexpr uint32_t kDeadlock = 1213;

// Whether the server's last answer says that a transaction is open. With
// autocommit off every statement that changed rows leaves one open.
bool transactionOpen(MYSQL* connection) {
  unsigned int status = 0;
  if (mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return true;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

bool isConnectionCharacterSet(const char* name) {
  return name != nullptr && std::strcmp(name, kConnectionCharacterSet) == 0;
}

}  // namespace

// Keeps the failure, its text copied: the connection overwrites its own copy
// with the next statement's, and a reconnect frees it.
void ServerSession::recordError(uint32_t errorNumber, const char* errorText) {
  lastError_.errorNumber = errorNumber;
  if (errorText != errorText_) {
    const std::size_t length = std::min(std::strlen(errorText), sizeof errorText_ - 1);
    std::memmove(errorText_, errorText, length);
    errorText_[length] = '\0';
  }
  lastError_.errorText = errorText_;
}

void ServerSession::noteLostConnection(uint32_t errorNumber) {
  if (connectionLostBy_ != 0) return;
  if (serverErrorMeaning(errorNumber, false) == ServerErrorMeaning::kConnectionLost) {
    connectionLostBy_ = errorNumber;
  }
}

// Whether the server rolls back the whole transaction on a lock wait
// timeout. Asked once, when the first timeout has happened; the failure
// being recorded is kept apart from the question, which does not touch
// lastError_. A server that does not answer is taken to roll back: a
// transaction sent again after a ROLLBACK of our own lands exactly once
// either way.
bool ServerSession::serverRollsBackOnTimeout() {
  if (rollsBackOnTimeout_ >= 0) return rollsBackOnTimeout_ == 1;
  rollsBackOnTimeout_ = 1;
  static constexpr char kQuestion[] = "SELECT @@innodb_rollback_on_timeout";
  MYSQL* connection = connection_.handle();
  if (mysql_real_query(connection, kQuestion, sizeof kQuestion - 1) == 0) {
    if (MYSQL_RES* result = mysql_store_result(connection); result != nullptr) {
      const MYSQL_ROW row = mysql_fetch_row(result);
      if (row != nullptr && row[0] != nullptr && std::strcmp(row[0], "0") == 0) rollsBackOnTimeout_ = 0;
      mysql_free_result(result);
    }
  }
  return rollsBackOnTimeout_ == 1;
}

bool ServerSession::undoesTransaction(uint32_t errorNumber) {
  const bool rollsBack = dependsOnTimeoutRollback(errorNumber) && serverRollsBackOnTimeout();
  return serverErrorMeaning(errorNumber, rollsBack) == ServerErrorMeaning::kTransactionUndone;
}

void ServerSession::recordFailure() {
  MYSQL* connection = connection_.handle();
  recordError(mysql_errno(connection), mysql_error(connection));
  noteLostConnection(lastError_.errorNumber);
  if (undoesTransaction(lastError_.errorNumber)) transactionUndoneBy_ = lastError_.errorNumber;
}

// recordFailure for the failure of the prepared statement of executeArray.
void ServerSession::recordStatementFailure() {
  recordError(mysql_stmt_errno(array_), mysql_stmt_error(array_));
  noteLostConnection(lastError_.errorNumber);
  if (undoesTransaction(lastError_.errorNumber)) transactionUndoneBy_ = lastError_.errorNumber;
}

// A statement with no connection to go to fails as one whose server has
// gone: the connection was never opened, or has been closed.
bool ServerSession::noConnection() {
  if (connection_.handle() != nullptr) return false;
  recordError(CR_SERVER_GONE_ERROR, "Server has gone away");  // the client library's text for it
  noteLostConnection(CR_SERVER_GONE_ERROR);
  return true;
}

// Stores the result of the statement that has just run into cursor: 0, or
// -1 when it cannot be stored.
int ServerSession::storeResult(QueryCursor& cursor) {
  // A result the caller did not release would otherwise be lost.
  if (cursor.resultHandle != nullptr) mysql_free_result(resultOf(cursor));
  MYSQL* connection = connection_.handle();
  cursor.resultHandle = mysql_store_result(connection);
  cursor.resultOwner = this;
  lastError_.errorNumber = mysql_errno(connection);
  if (lastError_.errorNumber != 0) {
    recordError(lastError_.errorNumber, mysql_error(connection));
    noteLostConnection(lastError_.errorNumber);
    return -1;
  }
  cursor.rowsFetched = 0;
  return 0;
}

// Discards the results of the last multi-statement that were not taken, so
// that the connection is ready for the next text.
void ServerSession::discardPendingResults() {
  MYSQL* connection = connection_.handle();
  while (mysql_more_results(connection)) {
    if (mysql_next_result(connection) != 0) break;
    MYSQL_RES* result = mysql_store_result(connection);
    if (result != nullptr) mysql_free_result(result);
  }
}

// Switches multi-statement mode off, so that the next text runs as one
// statement. A failure to switch it off is recorded and answered with its
// error number: the statement must then not be sent.
int ServerSession::endMultipleStatements() {
  discardPendingResults();
  if (!multipleStatements_) return 0;
  if (mysql_set_server_option(connection_.handle(), MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) {
    recordFailure();
    return static_cast<int>(lastError_.errorNumber);
  }
  multipleStatements_ = false;
  return 0;
}

// Autocommit off, as every session of the program has it. A rejected
// "SET AUTOCOMMIT = 0" does not fail the session.
void ServerSession::switchAutocommitOff() {
  QueryCursor autocommit("SET AUTOCOMMIT = 0");
  execute(autocommit);
}

// What the session must know of its server before the first statement of
// the run, in one round trip: the packet limit, whether the session is
// latin1 both ways, and which session it is on which server instance. Where it is not, SET NAMES makes it so;
// 0, or that statement's error number when the server refuses it (characterSetRefused_ then set), or the
// error of a lost connection.
int ServerSession::learnServer() {
  statementLimit_ = kLeastPacketLimit - kPacketRoom;
  bool latin1 = false;
  // A form the server refuses, or one whose status table shows no row,
  // gives way to the next.
  for (const char* text : kServerQuestions) {
    QueryCursor question(text);
    if (execute(question) != 0) {
      if (connectionLostBy_ != 0) break;
      continue;
    }
    DbRow row = nullptr;
    const bool answered = fetchRow(question, row) == 0;
    if (answered) {
      const unsigned long long limit = row[0] != nullptr ? std::strtoull(row[0], nullptr, 10) : 0;
      if (limit > kLeastPacketLimit) statementLimit_ = static_cast<std::size_t>(limit) - kPacketRoom;
      latin1 = isConnectionCharacterSet(row[1]) && isConnectionCharacterSet(row[2]) &&
               isConnectionCharacterSet(row[3]);
      // The id goes into statements as it stands: digits only.
      if (text != kServerSettings && isDigits(row[4]) && row[5] != nullptr) {
        identity_ = {true, row[4], row[5]};
      }
    }
    freeResult(question);
    if (answered) break;
  }
  if (connectionLostBy_ != 0) return static_cast<int>(connectionLostBy_);
  if (latin1) return 0;
  QueryCursor names("SET NAMES latin1");
  static_assert(sizeof kConnectionCharacterSet == sizeof "latin1");
  const int result = execute(names);
  if (result != 0 && connectionLostBy_ == 0) characterSetRefused_ = true;
  return result;
}

// What belongs to one connection starts afresh with each.
void ServerSession::startSession() {
  releaseArray();
  arraysRefused_ = false;
  characterSetRefused_ = false;
  identity_ = SessionIdentity{};
  connectionLostBy_ = 0;
  multipleStatements_ = false;
  transactionUndoneBy_ = 0;
}

int ServerSession::recordConnectFailure(const DbConnectFailure& failure) {
  recordError(failure.errorNumber, failure.errorText);
  return static_cast<int>(lastError_.errorNumber);
}

int ServerSession::connect(const char* user, const char* password, const char* host, const char* database) {
  startSession();
  sessionSetting_[0] = '\0';
  DbConnectionValues values;
  values.user.assign(user);
  values.password.assign(password);
  values.host.assign(host);
  values.database.assign(database);
  // Every text of the program is single bytes (Windows-1252), which the
  // server knows as latin1. Asked for here, it holds whatever the server's
  // and the tables' character sets are: the server converts to and from
  // them, and a byte from 0x80 on is never taken for part of a UTF-8 text.
  DbConnectFailure failure;
  const int opened = connection_.open(values, kConnectionCharacterSet, failure);
  wipeSecret(&values, sizeof values);
  if (opened != 0) return recordConnectFailure(failure);
  switchAutocommitOff();
  // A connection lost here is found lost by the run's first statement, as
  // one lost at "SET AUTOCOMMIT = 0" is, and made again with all of this.
  if (const int learnt = learnServer(); learnt != 0 && connectionLostBy_ == 0) {
    close();
    return learnt;
  }
  return 0;
}

int ServerSession::reopen(unsigned int waitSeconds) {
  startSession();
  DbConnectFailure failure;
  if (connection_.reopen(waitSeconds, failure) != 0) {
    recordConnectFailure(failure);
    // No session now: the next statement fails as one whose server has gone.
    connectionLostBy_ = failure.errorNumber != 0 ? failure.errorNumber : CR_SERVER_GONE_ERROR;
    return static_cast<int>(lastError_.errorNumber);
  }
  switchAutocommitOff();
  // The server may be another, with other settings.
  if (const int learnt = learnServer(); learnt != 0 && connectionLostBy_ == 0) {
    close();
    connectionLostBy_ = static_cast<uint32_t>(learnt);
  }
  if (sessionSetting_[0] != '\0' && connectionLostBy_ == 0) {
    QueryCursor setting(sessionSetting_);
    execute(setting);
    freeResult(setting);
  }
  return connectionLostBy_ == 0 ? 0 : static_cast<int>(connectionLostBy_);
}

int ServerSession::executeSessionSetting(QueryCursor& cursor) {
  const std::size_t length = std::strlen(cursor.statementText);
  if (length < sizeof sessionSetting_) {
    std::memcpy(sessionSetting_, cursor.statementText, length + 1);
  } else {
    sessionSetting_[0] = '\0';
  }
  return execute(cursor);
}

int ServerSession::execute(QueryCursor& cursor) {
  if (noConnection()) return static_cast<int>(lastError_.errorNumber);
  if (const int ended = endMultipleStatements(); ended != 0) return ended;
  // What was printed is written through before each round trip, in one
  // write: a killed run's redirected output then holds it all.
  consoleFlush();
  if (mysql_real_query(connection_.handle(), cursor.statementText, std::strlen(cursor.statementText)) != 0) {
    recordFailure();
    return static_cast<int>(lastError_.errorNumber);
  }
  return storeResult(cursor);
}

int ServerSession::executeMultiple(std::string_view text, QueryCursor& cursor) {
  if (noConnection()) return static_cast<int>(lastError_.errorNumber);
  // Batches that follow each other keep the mode on between them.
  discardPendingResults();
  MYSQL* connection = connection_.handle();
  if (!multipleStatements_) {
    if (mysql_set_server_option(connection, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) {
      noteLostConnection(mysql_errno(connection));
      return kMultipleStatementsRefused;
    }
    multipleStatements_ = true;
  }
  consoleFlush();
  if (mysql_real_query(connection, text.data(), text.size()) != 0) {
    recordFailure();
    return static_cast<int>(lastError_.errorNumber);
  }
  return storeResult(cursor);
}

int ServerSession::nextResult(QueryCursor& cursor) {
  MYSQL* connection = connection_.handle();
  if (connection == nullptr) return kNoFurtherResult;
  if (!mysql_more_results(connection)) return kNoFurtherResult;
  const int status = mysql_next_result(connection);
  if (status < 0) return kNoFurtherResult;
  if (status > 0) {
    recordFailure();
    return static_cast<int>(lastError_.errorNumber);
  }
  return storeResult(cursor);
}

int ServerSession::fetchRow(QueryCursor& cursor, DbRow& row) {
  if (cursor.resultHandle == nullptr) return -1;
  if (static_cast<uint64_t>(cursor.rowsFetched) >= mysql_num_rows(resultOf(cursor))) return kNoFurtherRow;
  row = mysql_fetch_row(resultOf(cursor));
  MYSQL* connection = connection_.handle();
  lastError_.errorNumber = connection != nullptr ? mysql_errno(connection) : 0;
  if (lastError_.errorNumber != 0) {
    recordError(lastError_.errorNumber, mysql_error(connection));
    return -1;
  }
  ++cursor.rowsFetched;
  return 0;
}

int ServerSession::freeResult(QueryCursor& cursor) {
  if (cursor.resultHandle == nullptr) return -1;
  mysql_free_result(resultOf(cursor));
  cursor.resultHandle = nullptr;
  cursor.resultOwner = nullptr;
  cursor.rowsFetched = 0;
  return 0;
}

int ServerSession::executeKeepingLastError(QueryCursor& cursor) {
  const uint32_t keptNumber = lastError_.errorNumber;
  char keptText[kErrorTextSize];
  const std::size_t length = std::min(std::strlen(lastError_.errorText), sizeof keptText - 1);
  std::memcpy(keptText, lastError_.errorText, length);
  keptText[length] = '\0';
  const int result = execute(cursor);
  recordError(keptNumber, keptText);
  return result;
}

int ServerSession::rollback() {
  QueryCursor rollback("ROLLBACK");
  int result = execute(rollback);
  // A Galera node whose transaction was aborted may answer a command with
  // the abort's error although it carried it out: the switch of
  // multi-statement mode that execute sends before the ROLLBACK, and the
  // ROLLBACK itself. Left at that, the session would not be rolled back or
  // its mode not known, and every statement sent again would fail. So the
  // ROLLBACK goes out as it is (a text of one statement runs in either
  // mode) and the mode is switched off after it, a few times if need be.
  for (int attempt = 0; attempt < 3 && result != 0 && connectionLostBy_ == 0 && transactionUndoneBy_ != 0;
       ++attempt) {
    discardPendingResults();
    MYSQL* connection = connection_.handle();
    if (mysql_real_query(connection, rollback.statementText, std::strlen(rollback.statementText)) != 0) {
      recordFailure();
      result = static_cast<int>(lastError_.errorNumber);
      continue;
    }
    result = storeResult(rollback);
    if (result == 0 && multipleStatements_) {
      if (mysql_set_server_option(connection, MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0) {
        multipleStatements_ = false;
      } else {
        recordFailure();
        result = static_cast<int>(lastError_.errorNumber);
      }
    }
  }
  transactionUndoneBy_ = 0;
  return result;
}

void ServerSession::close() {
  releaseArray();
  connection_.close();
}

// The prepared statement belongs to its connection: closed before it, or
// freed after it was lost.
void ServerSession::releaseArray() {
  if (array_ != nullptr) mysql_stmt_close(array_);
  array_ = nullptr;
  arrayText_[0] = '\0';
}

// Asks whether the server is a node of a Galera cluster (wsrep_on) into
// clusterNode_: 0; kArraysRefused when the server does not say, which
// then gets literal statements; or the error number of a question that
// lost the connection or undid the transaction, as any statement's.
//
// A node needs watching. When the cluster aborts the transaction for
// another node's write while an array runs, the node (MariaDB 10.11,
// Galera 4) rolls back the array's rows and every row since the last
// COMMIT, and still answers the array as a success with all its rows
// counted; only the answer's server status shows no open transaction. The
// next statements would run in a new transaction, and a COMMIT store them
// alone. A literal statement struck the same way gets 1213, as does an
// array sent after its transaction was aborted between statements: so on a
// node an array answered without an open transaction is taken as that
// 1213 (executeArray).
int ServerSession::askCluster() {
  QueryCursor question("SELECT @@wsrep_on");
  if (execute(question) != 0) {
    return connectionLostBy_ != 0 || transactionUndoneBy_ != 0 ? static_cast<int>(lastError_.errorNumber)
                                                               : kArraysRefused;
  }
  DbRow row = nullptr;
  const bool answered = fetchRow(question, row) == 0 && row[0] != nullptr;
  clusterNode_ = answered && std::strcmp(row[0], "0") != 0;
  freeResult(question);
  return answered ? 0 : kArraysRefused;
}

// Prepares statementText for executeArray on this connection: 0; the error
// number of a lost connection or an undone transaction, recorded; or
// kArraysRefused, the connection then sending no arrays.
int ServerSession::prepareArray(const char* statementText) {
  releaseArray();
  MYSQL* connection = connection_.handle();
  const std::size_t length = std::strlen(statementText);
  if (length >= sizeof arrayText_ || !takesArrays(connection)) {
    arraysRefused_ = true;
    return kArraysRefused;
  }
  if (const int asked = askCluster(); asked != 0) {
    if (asked == kArraysRefused) arraysRefused_ = true;
    return asked;
  }
  array_ = mysql_stmt_init(connection);
  if (array_ == nullptr) {
    arraysRefused_ = true;
    return kArraysRefused;
  }
  consoleFlush();
  if (mysql_stmt_prepare(array_, statementText, length) != 0) {
    const uint32_t errorNumber = mysql_stmt_errno(array_);
    if (serverErrorMeaning(errorNumber, false) == ServerErrorMeaning::kConnectionLost) {
      recordStatementFailure();
      releaseArray();
      return static_cast<int>(errorNumber);
    }
    // A statement the server will not prepare goes as literal statements,
    // which get its own answer.
    releaseArray();
    arraysRefused_ = true;
    return kArraysRefused;
  }
  std::memcpy(arrayText_, statementText, length + 1);
  return 0;
}

int ServerSession::executeArray(const TextRows& rows) {
  if (noConnection()) return static_cast<int>(lastError_.errorNumber);
  if (arraysRefused_ || rows.columnCount > kMaxArrayColumns || rows.rowCount < 1) return kArraysRefused;
  discardPendingResults();
  if (array_ == nullptr || std::strcmp(arrayText_, rows.statementText) != 0) {
    if (const int prepared = prepareArray(rows.statementText); prepared != 0) return prepared;
  }
  if (mysql_stmt_param_count(array_) != static_cast<unsigned long>(rows.columnCount)) {
    releaseArray();
    arraysRefused_ = true;
    return kArraysRefused;
  }
  MYSQL_BIND binds[kMaxArrayColumns];
  std::memset(binds, 0, sizeof binds);
  for (int column = 0; column < rows.columnCount; ++column) {
    const std::size_t at = static_cast<std::size_t>(column) * static_cast<std::size_t>(rows.rowStride);
    binds[column].buffer_type = MYSQL_TYPE_STRING;
    // Column-wise binding: a pointer and a length per row.
    binds[column].buffer = const_cast<char**>(rows.values + at);
    binds[column].length = const_cast<unsigned long*>(rows.lengths + at);
  }
  unsigned int arraySize = static_cast<unsigned int>(rows.rowCount);
  if (mysql_stmt_attr_set(array_, STMT_ATTR_ARRAY_SIZE, &arraySize) != 0 ||
      mysql_stmt_bind_param(array_, binds) != 0) {
    releaseArray();
    arraysRefused_ = true;
    return kArraysRefused;
  }
  consoleFlush();
  if (mysql_stmt_execute(array_) != 0) {
    const uint32_t errorNumber = mysql_stmt_errno(array_);
    if (refusesArrays(errorNumber)) {
      // Nothing of the rows ran: the server or a proxy before it does not
      // run arrays after all, or no longer knows the statement.
      releaseArray();
      arraysRefused_ = !preparesAgain(errorNumber);
      return kArraysRefused;
    }
    recordStatementFailure();
    return static_cast<int>(lastError_.errorNumber);
  }
  if (clusterNode_ && !transactionOpen(connection_.handle())) {
    // The cluster aborted the transaction while the array ran (askCluster).
    recordError(kDeadlock, "Transaction aborted by the cluster during an array, answered without an error");
    if (undoesTransaction(kDeadlock)) transactionUndoneBy_ = kDeadlock;
    return static_cast<int>(kDeadlock);
  }
  return 0;
}

bool ServerSession::escapeText(std::string_view value, char* output, std::size_t outputSize) {
  if (outputSize == 0) return false;
  output[0] = '\0';
  MYSQL* connection = connection_.handle();
  if (connection == nullptr || outputSize < 2 * value.size() + 1) return false;
  mysql_real_escape_string(connection, output, value.data(), value.size());
  return true;
}
