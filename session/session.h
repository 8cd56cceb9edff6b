// The database session as the rest of the program sees it: the one seam
// between the run's decisions and the server.
//
// The lookups, the inserts, the run log and the recovery after a lost
// connection talk to the server through this interface only. It has one
// real implementation, ServerSession (session/server_session.h), which owns
// the client connection; the tests put a scripted session behind it
// (session/scripted_session.h) to check the statements sent and the
// decisions taken for a sequence of server answers, without a server.
//
// Result codes: 0 for done; the server's or the client library's error
// number when the connection fails or the server rejects a statement; -1
// when a result cannot be stored or read; kNoFurtherRow when no further row
// is there. commit answers 1 for done and 0 for a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Session;

inline constexpr int kNoFurtherRow = 1032;
// executeMultiple when the session could not switch multi-statement mode
// on: nothing was sent.
inline constexpr int kMultipleStatementsRefused = -2;
// nextResult when the text has no further statement that ran.
inline constexpr int kNoFurtherResult = -3;
// executeArray when the session sends no arrays: the server does not take
// them (MySQL, a server or proxy without MariaDB's bulk execution), or
// refused this statement's preparation. Nothing of it ran; the same rows as
// statements of literal values go instead.
inline constexpr int kArraysRefused = -4;

// Rows of text values for one prepared statement with array binding: the
// statement's text holds one '?' per column, and each row gives a value to
// each. Column c of row r is values[c * rowStride + r], its bytes counted by
// lengths at the same place; the caller owns all of them, which must stay
// valid until executeArray returns. Every value is a text in the session's
// character set that the server takes as a string, as it takes a quoted
// value of a literal statement.
struct TextRows {
  const char* statementText = nullptr;
  int columnCount = 0;
  int rowCount = 0;
  int rowStride = 0;
  const char* const* values = nullptr;
  const unsigned long* lengths = nullptr;
};

// What an array's rows take of the server's packet beyond their values'
// bytes: per value at most an indicator and a length. The values and this
// per value, and kArrayPacketRoom once, must stay within statementLimit.
inline constexpr std::size_t kArrayValueRoom = 10;
inline constexpr std::size_t kArrayPacketRoom = 64;

// One statement: its text, its stored result and the rows delivered from it.
// The caller owns the text, which must stay valid until execute returns.
// A cursor holds at most one result, which belongs to the session that
// stored it; it is released by freeResult, or at the latest when the cursor
// goes out of scope. A cursor must not outlive that session.
struct QueryCursor {
  explicit QueryCursor(const char* text) : statementText(text) {}
  ~QueryCursor();
  QueryCursor(const QueryCursor&) = delete;
  QueryCursor& operator=(const QueryCursor&) = delete;

  const char* statementText;
  // The stored result in the session's own form, and the session.
  void* resultHandle = nullptr;
  Session* resultOwner = nullptr;
  uint32_t rowsFetched = 0;
};

// One row: a NUL-terminated text per selected column, nullptr for NULL.
// It belongs to the cursor's result and is valid until freeResult.
using DbRow = char**;

// The last recorded failure. errorText belongs to the session and stays
// readable until the session records its next failure, also across a
// reconnect.
struct DbLastError {
  uint32_t errorNumber = 0;
  const char* errorText = "";
};

// Which session a connection is, on which server instance. Session ids
// start again with every server start and are counted per node of a
// cluster, so the instance is told apart by the server's host, port, data
// folder and start time.
struct SessionIdentity {
  bool known = false;
  std::string id;        // CONNECTION_ID() on its server: digits only
  std::string instance;  // host, port, data folder and start time of the server
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  virtual ~Session() = default;

  // Runs the cursor's statement and stores its whole result in the cursor. A
  // rejected statement leaves the cursor as it was.
  virtual int execute(QueryCursor& cursor) = 0;

  // execute for a statement of the session's own housekeeping, sent between
  // a failure and its report: the last recorded failure stays as it was, its
  // text included.
  virtual int executeKeepingLastError(QueryCursor& cursor) = 0;

  // execute for a statement that sets up the session, such as the schema
  // switch: its text is kept and sent again by reopen. A text longer than
  // 199 bytes is not kept.
  virtual int executeSessionSetting(QueryCursor& cursor) = 0;

  // Multi-statement texts, for DbBatch (session/db_batch.h) alone. The mode
  // is switched on only to send such a text; execute switches it off again
  // before it sends its statement, so a single statement always runs on its
  // own, whatever its text holds; results of the text that were not taken
  // are discarded first.
  //
  // Sends text, statements separated by ';', as one multi-statement and
  // takes the first statement's result into cursor, exactly as execute
  // would; the server runs the statements in order and stops at the first
  // that fails.
  virtual int executeMultiple(std::string_view text, QueryCursor& cursor) = 0;
  // Takes the result of the next statement of the text last sent into
  // cursor, exactly as execute would, or answers kNoFurtherResult.
  virtual int nextResult(QueryCursor& cursor) = 0;

  // Runs the prepared statement rows.statementText once for every row, in
  // one round trip: 0 when every row ran, or the first failure as execute
  // answers it (nothing of the rows stays where the server undoes the
  // statement, as InnoDB does), or kArraysRefused. The statement is
  // prepared on the session's connection when it is first sent, and again
  // on each new connection.
  virtual int executeArray(const TextRows& rows) = 0;

  // Hands out the next stored row: 0, kNoFurtherRow when all rows have been
  // delivered, -1 when the cursor holds no result or the fetch failed.
  virtual int fetchRow(QueryCursor& cursor, DbRow& row) = 0;

  // Releases the cursor's result: 0, or -1 when it holds none.
  virtual int freeResult(QueryCursor& cursor) = 0;

  // Discards the results of the last multi-statement that were not taken and
  // sends ROLLBACK: no transaction is open afterwards, and
  // transactionUndoneBy answers 0. Returns execute's result.
  virtual int rollback() = 0;

  // Makes the session again after a loss: closes what is left of the old
  // connection, opens a new one exactly as the first (waitSeconds bounds the
  // wait for the server where the option files set no connect-timeout),
  // switches autocommit off and sends the session setting last sent
  // (executeSessionSetting) again. Nothing of the old session's open
  // transaction is on the new one. 0 when the session is open again;
  // otherwise the error number, and the session is still lost.
  virtual int reopen(unsigned int waitSeconds) = 0;

  // Ends the session. The server rolls back what was not committed.
  // Harmless when called again.
  virtual void close() = 0;

  // Escapes value for use between single quotes in a statement of this
  // session, in the session's character set, NUL-terminated. output must
  // hold 2 * value.size() + 1 bytes; returns false, with output empty, when
  // it does not or when no session is open.
  virtual bool escapeText(std::string_view value, char* output, std::size_t outputSize) = 0;

  // The last recorded failure; see DbLastError for how long its text lives.
  virtual const DbLastError& lastError() const = 0;

  // The error number of the failure with which the server undid the whole
  // open transaction rather than only the failed statement, or 0
  // (session/server_error.h tells which failures do). Kept until rollback.
  virtual uint32_t transactionUndoneBy() const = 0;

  // The error number with which the connection was found lost, 0 while it
  // holds (session/server_error.h tells which numbers mean a loss): no later
  // statement can succeed until reopen has made the session again.
  virtual uint32_t connectionLostBy() const = 0;
  bool connectionLost() const { return connectionLostBy() != 0; }

  // The longest statement text, in bytes, that the server of the current
  // connection takes: its max_allowed_packet, asked once per connection, less
  // the room of the packet's header and command byte. Whatever sends many
  // rows or statements in one text keeps within it; the server drops the
  // connection on a longer one. A single statement of the program is far
  // shorter than the least limit a server can be given (1024 bytes), so only
  // texts of many parts are cut to it.
  virtual std::size_t statementLimit() const = 0;

  // Which session this is, on which server instance: asked with the packet
  // limit, once per connection. Unknown (known false) where the server did
  // not tell, and before a connection was made. A lost connection's stays
  // until the next reopen, which starts it afresh whether or not it
  // succeeds.
  virtual const SessionIdentity& identity() const = 0;

  // Makes every change since the last commit permanent: 1 done, 0 failed.
  int commit();

  // Copies the last recorded failure out, the text cut to textSize - 1 bytes;
  // after a statement that succeeded, number 0 and an empty text, as the
  // client library gives them.
  int getLastError(uint32_t& errorNumber, char* text, std::size_t textSize) const;

  // Makes the session's reads wait until this server has applied every
  // transaction that its cluster committed before them (Galera's
  // wsrep_sync_wait), or, with on false, reads as the server is set to
  // again. A server without Galera's variables answers 0: it has committed
  // what it shows. Otherwise execute's result.
  int setCausalReads(bool on);
};
