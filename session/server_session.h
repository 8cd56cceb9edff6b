// The one database session of the process.
//
// One client connection (session/server_connection.h), opened by dbConnect with
// autocommit off and closed by dbClose on the way out, so that the server sees the client
// leave rather than a broken connection; whatever was not committed by then
// is rolled back. When the connection is lost, the session says so
// (dbConnectionLostBy) and can be made again on a new connection
// (dbReopenSession); whether and when is the caller's decision. Each statement's result is stored whole on
// the client, so the connection is free for the next statement as soon as dbExecute returns. Only this module
// and the connection under it talk to the client library.
//
// Result codes: 0 for done; the client library's error number when the
// connection fails or the server rejects a statement; -1 when a result
// cannot be stored or read; 1032 when no further row is there. dbCommit
// answers 1 for done and 0 for a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct st_mysql_res;

inline constexpr int kNoFurtherRow = 1032;

// One statement: its text, its stored result and the rows delivered from it.
// The caller owns the text, which must stay valid until dbExecute returns.
// A cursor holds at most one result; it is released by dbFreeResult, or at
// the latest when the cursor goes out of scope.
struct QueryCursor {
  explicit QueryCursor(const char* text) : statementText(text) {}
  ~QueryCursor();
  QueryCursor(const QueryCursor&) = delete;
  QueryCursor& operator=(const QueryCursor&) = delete;

  const char* statementText;
  st_mysql_res* resultHandle = nullptr;
  uint32_t rowsFetched = 0;
};

// One row: a NUL-terminated text per selected column, nullptr for NULL.
// It belongs to the cursor's result and is valid until dbFreeResult.
using DbRow = char**;

// The last recorded database failure. errorText points into the connection
// and stays readable for the life of the process.
struct DbLastError {
  uint32_t errorNumber = 0;
  const char* errorText = "";
};

// The connection's character set: the program's texts are single bytes.
inline constexpr char kConnectionCharacterSet[] = "latin1";

// Connects to database on host as user with password, in
// kConnectionCharacterSet, then switches autocommit off. A rejected
// "SET AUTOCOMMIT = 0" does not fail the connection. Port, socket,
// connect time-out and TLS are those of session/server_connection.h: user,
// password, host and database are always these arguments.
int dbConnect(const char* user, const char* password, const char* host, const char* database);

// Runs the cursor's statement and stores its whole result in the cursor. A
// rejected statement leaves the cursor as it was.
int dbExecute(QueryCursor& cursor);

// dbExecute for a statement of the session's own housekeeping, sent between
// a failure and its report: the last recorded failure stays as it was, its
// text included.
int dbExecuteKeepingLastError(QueryCursor& cursor);

// Hands out the next stored row: 0, kNoFurtherRow when all rows have been
// delivered, -1 when the cursor holds no result or the fetch failed.
int dbFetchRow(QueryCursor& cursor, DbRow& row);

// Releases the cursor's result: 0, or -1 when it holds none.
int dbFreeResult(QueryCursor& cursor);

// Makes every change since the last commit permanent: 1 done, 0 failed.
int dbCommit();

// Copies the last recorded failure out, the text cut to textSize - 1 bytes.
int dbGetLastError(uint32_t& errorNumber, char* text, std::size_t textSize);

// The record itself, for reading.
const DbLastError& dbLastError();

// The error number of the failure with which the server undid the whole
// open transaction rather than only the failed statement, or 0. A deadlock
// (also a Galera brute-force abort), a lock wait timeout on a server that
// rolls back on timeout, a COMMIT that fails certification (Galera) or
// group replication: after such a failure the statements sent since the
// last commit have no effect, and later statements run in a new
// transaction. The number is kept until dbRollback.
uint32_t dbTransactionUndoneBy();

// Discards the results of the last multi-statement that were not taken and
// sends ROLLBACK: no transaction is open afterwards, and dbTransactionUndoneBy
// answers 0. Returns dbExecute's result.
int dbRollback();

// Ends the session. The server rolls back what was not committed. Harmless
// without a session or when called again.
void dbClose();

// True once the connection has been lost (the server has gone, or the
// connection broke during a statement): no later statement can succeed
// until dbReopenSession has made the session again.
bool dbConnectionLost();

// The error number with which the connection was found lost, 0 while it
// holds: the client library's 2006, 2013 or 2055; the server's 1053
// (shutting down) or 1927 (connection killed); and Galera's 1047, a node
// that has left the primary component and takes no statement.
uint32_t dbConnectionLostBy();

// Makes the session again after a loss: closes what is left of the old
// connection, opens a new one exactly as dbConnect did (session/server_connection.h,
// dbReopenConnection; waitSeconds bounds the wait for the server where the
// option files set no connect-timeout), switches autocommit off and sends
// the session setting last sent (dbExecuteSessionSetting) again. Nothing
// of the old session's open transaction is on the new one. 0 when the
// session is open again; otherwise the error number, and the session is
// still lost.
int dbReopenSession(unsigned int waitSeconds);

// dbExecute for a statement that sets up the session, such as the schema
// switch: its text is kept and sent again by dbReopenSession. A text longer
// than 199 bytes is not kept.
int dbExecuteSessionSetting(QueryCursor& cursor);

// Makes the session's reads wait until this server has applied every
// transaction that its cluster committed before them (Galera's
// wsrep_sync_wait), or, with on false, reads as the server is set to again.
// A server without Galera's variables answers 0: it has committed what it
// shows. Otherwise dbExecute's result.
int dbSetCausalReads(bool on);

// Multi-statement texts, for DbBatch (session/db_batch.h) alone.
//
// Multi-statement mode is switched on only to send such a text. dbExecute
// switches it off again before it sends its statement, so a single statement
// always runs on its own, whatever its text holds; results of the text that
// were not taken are discarded first.

// dbExecuteMultiple when the mode could not be switched on: nothing was sent.
inline constexpr int kMultipleStatementsRefused = -2;
// dbNextResult when the text has no further statement that ran.
inline constexpr int kNoFurtherResult = -3;

// Sends text, statements separated by ';', as one multi-statement and takes
// the first statement's result into cursor, exactly as dbExecute would; the
// server runs the statements in order and stops at the first that fails.
int dbExecuteMultiple(std::string_view text, QueryCursor& cursor);

// Takes the result of the next statement of the text last sent into cursor,
// exactly as dbExecute would, or answers kNoFurtherResult.
int dbNextResult(QueryCursor& cursor);

// Escapes value for use between single quotes in a statement of this
// session, in the session's character set, NUL-terminated. output must hold
// 2 * value.size() + 1 bytes; returns false, with output empty, when it does
// not or when no session is open.
bool dbEscapeText(std::string_view value, char* output, std::size_t outputSize);
