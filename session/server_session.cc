#include "session/server_session.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/secret_memory.h"
#include "session/server_connection.h"

namespace {

// The open connection; the public operations make sure there is one.
MYSQL* connection() { return dbConnectionHandle(); }

uint32_t connectionLostBy = 0;  // the failure that showed the connection lost
bool multipleStatements = false;
// The text of the session setting last sent (the schema switch), to send
// again on a new connection; empty when none was sent.
char sessionSetting[200];
DbLastError lastError;
uint32_t transactionUndoneBy = 0;

constexpr int kUnknownSystemVariable = 1193;

// Server errors that undo the whole transaction, not only their statement.
constexpr unsigned int kDeadlock = 1213;            // also Galera's brute-force abort and certification
constexpr unsigned int kLockWaitTimeout = 1205;     // undoes all only on servers that roll back on timeout
constexpr unsigned int kRolledBackAtCommit = 3101;  // group replication refusing a COMMIT

// Whether the server rolls back the whole transaction on a lock wait
// timeout. Asked once, when the first timeout has happened; the failure
// being recorded is kept apart from the question. A server that does not
// answer is taken to roll back: a transaction sent again after a ROLLBACK of
// our own lands exactly once either way.
// Moves the last failure's text out of the connection, which overwrites it
// with the next statement's, into keeper.
void keepLastErrorText(char (&keeper)[MYSQL_ERRMSG_SIZE]) {
  if (lastError.errorText == keeper) return;
  const std::size_t length = std::min(std::strlen(lastError.errorText), sizeof keeper - 1);
  std::memcpy(keeper, lastError.errorText, length);
  keeper[length] = '\0';
  lastError.errorText = keeper;
}

bool serverRollsBackOnTimeout() {
  static int answer = -1;
  if (answer >= 0) return answer == 1;
  static char failureText[MYSQL_ERRMSG_SIZE];
  keepLastErrorText(failureText);

  answer = 1;
  static const char question[] = "SELECT @@innodb_rollback_on_timeout";
  if (mysql_real_query(connection(), question, sizeof question - 1) == 0) {
    if (MYSQL_RES* result = mysql_store_result(connection()); result != nullptr) {
      const MYSQL_ROW row = mysql_fetch_row(result);
      if (row != nullptr && row[0] != nullptr && std::strcmp(row[0], "0") == 0) answer = 0;
      mysql_free_result(result);
    }
  }
  return answer == 1;
}

// The one place that tells which failures undo the transaction.
bool undoesTransaction(unsigned int errorNumber) {
  if (errorNumber == kDeadlock || errorNumber == kRolledBackAtCommit) return true;
  return errorNumber == kLockWaitTimeout && serverRollsBackOnTimeout();
}

// Server errors after which the session is gone or of no use: the server
// is shutting down or ended the connection, or a Galera node has left the
// primary component and takes no statement until it is back.
constexpr unsigned int kNodeNotPrimary = 1047;    // Galera: "WSREP has not yet prepared node ..."
constexpr unsigned int kServerShutdown = 1053;    // the server is shutting down
constexpr unsigned int kConnectionKilled = 1927;  // MariaDB: the connection was killed

void noteLostConnection(unsigned int errorNumber) {
  if (connectionLostBy != 0) return;
  switch (errorNumber) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case kNodeNotPrimary:
    case kServerShutdown:
    case kConnectionKilled:
      connectionLostBy = errorNumber;
      break;
    default:
      break;
  }
}

void recordFailure() {
  lastError.errorNumber = mysql_errno(connection());
  lastError.errorText = mysql_error(connection());
  noteLostConnection(lastError.errorNumber);
  if (undoesTransaction(lastError.errorNumber)) transactionUndoneBy = lastError.errorNumber;
}

// A statement with no connection to go to fails as one whose server has
// gone: the connection was never opened, or has been closed.
bool noConnection() {
  if (connection() != nullptr) return false;
  lastError.errorNumber = CR_SERVER_GONE_ERROR;
  lastError.errorText = "Server has gone away";  // the client library's text for it
  noteLostConnection(CR_SERVER_GONE_ERROR);
  return true;
}

// Stores the result of the statement that has just run into cursor: 0, or
// -1 when it cannot be stored.
int storeResult(QueryCursor& cursor) {
  // A result the caller did not release would otherwise be lost.
  if (cursor.resultHandle != nullptr) mysql_free_result(cursor.resultHandle);
  cursor.resultHandle = mysql_store_result(connection());
  lastError.errorNumber = mysql_errno(connection());
  if (lastError.errorNumber != 0) {
    lastError.errorText = mysql_error(connection());
    noteLostConnection(lastError.errorNumber);
    return -1;
  }
  cursor.rowsFetched = 0;
  return 0;
}

// Discards the results of the last multi-statement that were not taken, so
// that the connection is ready for the next text.
void discardPendingResults() {
  while (mysql_more_results(connection())) {
    if (mysql_next_result(connection()) != 0) break;
    MYSQL_RES* result = mysql_store_result(connection());
    if (result != nullptr) mysql_free_result(result);
  }
}

// Switches multi-statement mode off, so that the next text runs as one
// statement. A failure to switch it off is recorded and answered with its
// error number: the statement must then not be sent.
int endMultipleStatements() {
  discardPendingResults();
  if (!multipleStatements) return 0;
  if (mysql_set_server_option(connection(), MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) {
    recordFailure();
    return static_cast<int>(lastError.errorNumber);
  }
  multipleStatements = false;
  return 0;
}

}  // namespace

QueryCursor::~QueryCursor() {
  if (resultHandle != nullptr) mysql_free_result(resultHandle);
}

namespace {

// Autocommit off, as every session of the program has it. A rejected
// "SET AUTOCOMMIT = 0" does not fail the session.
void switchAutocommitOff() {
  QueryCursor autocommit("SET AUTOCOMMIT = 0");
  dbExecute(autocommit);
}

void startSession() {
  connectionLostBy = 0;
  multipleStatements = false;
  transactionUndoneBy = 0;
}

int recordConnectFailure(const DbConnectFailure& failure) {
  lastError.errorNumber = failure.errorNumber;
  lastError.errorText = failure.errorText;
  return static_cast<int>(lastError.errorNumber);
}

}  // namespace

int dbConnect(const char* user, const char* password, const char* host, const char* database) {
  startSession();
  sessionSetting[0] = '\0';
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
  const int opened = dbOpenConnection(values, kConnectionCharacterSet, failure);
  wipeSecret(&values, sizeof values);
  if (opened != 0) return recordConnectFailure(failure);
  switchAutocommitOff();
  return 0;
}

int dbReopenSession(unsigned int waitSeconds) {
  startSession();
  DbConnectFailure failure;
  if (dbReopenConnection(waitSeconds, failure) != 0) {
    recordConnectFailure(failure);
    // No session now: the next statement fails as one whose server has gone.
    connectionLostBy = failure.errorNumber != 0 ? failure.errorNumber : CR_SERVER_GONE_ERROR;
    return static_cast<int>(lastError.errorNumber);
  }
  switchAutocommitOff();
  if (sessionSetting[0] != '\0' && connectionLostBy == 0) {
    QueryCursor setting(sessionSetting);
    dbExecute(setting);
    dbFreeResult(setting);
  }
  return connectionLostBy == 0 ? 0 : static_cast<int>(connectionLostBy);
}

int dbExecuteSessionSetting(QueryCursor& cursor) {
  const std::size_t length = std::strlen(cursor.statementText);
  if (length < sizeof sessionSetting) {
    std::memcpy(sessionSetting, cursor.statementText, length + 1);
  } else {
    sessionSetting[0] = '\0';
  }
  return dbExecute(cursor);
}

int dbSetCausalReads(bool on) {
  QueryCursor setting(on ? "SET SESSION wsrep_sync_wait = 1" : "SET SESSION wsrep_sync_wait = DEFAULT");
  const int result = dbExecute(setting);
  // A server without Galera's variables (MySQL) reads what it has committed
  // anyway.
  return result == kUnknownSystemVariable ? 0 : result;
}

int dbExecute(QueryCursor& cursor) {
  if (noConnection()) return static_cast<int>(lastError.errorNumber);
  if (const int ended = endMultipleStatements(); ended != 0) return ended;
  // What was printed is written through before each round trip, in one
  // write: a killed run's redirected output then holds it all.
  consoleFlush();
  if (mysql_real_query(connection(), cursor.statementText, std::strlen(cursor.statementText)) != 0) {
    recordFailure();
    return static_cast<int>(lastError.errorNumber);
  }
  return storeResult(cursor);
}

int dbExecuteMultiple(std::string_view text, QueryCursor& cursor) {
  if (noConnection()) return static_cast<int>(lastError.errorNumber);
  // Batches that follow each other keep the mode on between them.
  discardPendingResults();
  if (!multipleStatements) {
    if (mysql_set_server_option(connection(), MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) {
      noteLostConnection(mysql_errno(connection()));
      return kMultipleStatementsRefused;
    }
    multipleStatements = true;
  }
  consoleFlush();
  if (mysql_real_query(connection(), text.data(), text.size()) != 0) {
    recordFailure();
    return static_cast<int>(lastError.errorNumber);
  }
  return storeResult(cursor);
}

int dbNextResult(QueryCursor& cursor) {
  if (connection() == nullptr) return kNoFurtherResult;
  if (!mysql_more_results(connection())) return kNoFurtherResult;
  const int status = mysql_next_result(connection());
  if (status < 0) return kNoFurtherResult;
  if (status > 0) {
    recordFailure();
    return static_cast<int>(lastError.errorNumber);
  }
  return storeResult(cursor);
}

int dbFetchRow(QueryCursor& cursor, DbRow& row) {
  if (cursor.resultHandle == nullptr) return -1;
  if (static_cast<uint64_t>(cursor.rowsFetched) >= mysql_num_rows(cursor.resultHandle)) {
    return kNoFurtherRow;
  }
  row = mysql_fetch_row(cursor.resultHandle);
  lastError.errorNumber = connection() != nullptr ? mysql_errno(connection()) : 0;
  if (lastError.errorNumber != 0) {
    lastError.errorText = mysql_error(connection());
    return -1;
  }
  ++cursor.rowsFetched;
  return 0;
}

int dbFreeResult(QueryCursor& cursor) {
  if (cursor.resultHandle == nullptr) return -1;
  mysql_free_result(cursor.resultHandle);
  cursor.resultHandle = nullptr;
  cursor.rowsFetched = 0;
  return 0;
}

int dbExecuteKeepingLastError(QueryCursor& cursor) {
  static char keptText[MYSQL_ERRMSG_SIZE];
  keepLastErrorText(keptText);
  const DbLastError kept = lastError;
  const int result = dbExecute(cursor);
  lastError = kept;
  return result;
}

int dbCommit() {
  QueryCursor commit("COMMIT");
  return dbExecute(commit) == 0 ? 1 : 0;
}

int dbGetLastError(uint32_t& errorNumber, char* text, std::size_t textSize) {
  errorNumber = lastError.errorNumber;
  if (textSize > 0) {
    const std::size_t length = std::min(std::strlen(lastError.errorText), textSize - 1);
    std::memcpy(text, lastError.errorText, length);
    text[length] = '\0';
  }
  return 0;
}

const DbLastError& dbLastError() { return lastError; }

uint32_t dbTransactionUndoneBy() { return transactionUndoneBy; }

int dbRollback() {
  QueryCursor rollback("ROLLBACK");
  int result = dbExecute(rollback);
  // A Galera node whose transaction was aborted may answer a command with
  // the abort's error although it carried it out: the switch of
  // multi-statement mode that dbExecute sends before the ROLLBACK, and the
  // ROLLBACK itself. Left at that, the session would not be rolled back or
  // its mode not known, and every statement sent again would fail. So the
  // ROLLBACK goes out as it is (a text of one statement runs in either
  // mode) and the mode is switched off after it, a few times if need be.
  for (int attempt = 0; attempt < 3 && result != 0 && connectionLostBy == 0 && transactionUndoneBy != 0;
       ++attempt) {
    discardPendingResults();
    if (mysql_real_query(connection(), rollback.statementText, std::strlen(rollback.statementText)) != 0) {
      recordFailure();
      result = static_cast<int>(lastError.errorNumber);
      continue;
    }
    result = storeResult(rollback);
    if (result == 0 && multipleStatements) {
      if (mysql_set_server_option(connection(), MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0) {
        multipleStatements = false;
      } else {
        recordFailure();
        result = static_cast<int>(lastError.errorNumber);
      }
    }
  }
  transactionUndoneBy = 0;
  return result;
}

void dbClose() { dbCloseConnection(); }

bool dbConnectionLost() { return connectionLostBy != 0; }

uint32_t dbConnectionLostBy() { return connectionLostBy; }

bool dbEscapeText(std::string_view value, char* output, std::size_t outputSize) {
  if (outputSize == 0) return false;
  output[0] = '\0';
  MYSQL* connection = dbConnectionHandle();
  if (connection == nullptr || outputSize < 2 * value.size() + 1) return false;
  mysql_real_escape_string(connection, output, value.data(), value.size());
  return true;
}
