// The database session against a real server: the one implementation of
// Session (session/session.h) that the programs use.
//
// One object per process run, made by the run (or a tool) and handed down
// by reference to everything that sends a statement; it must outlive them
// all and every cursor whose result it stored. It owns the client
// connection (session/server_connection.h), opened by connect with
// autocommit off and closed by close or its end, so that the server sees
// the client leave rather than a broken connection; whatever was not
// committed by then is rolled back. It also owns everything the run learns
// about the session: the last failure (its text copied, so it outlives the
// connection it came from), whether the transaction was undone, whether
// the connection was lost, the session setting to send again, the
// multi-statement mode, whether the server rolls back on a lock wait
// timeout and the server's packet limit. reopen resets what belongs to one connection, in one place.
//
// Each statement's result is stored whole on the client, so the connection
// is free for the next statement as soon as execute returns. Only this
// class and the connection under it talk to the client library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/server_connection.h"
#include "session/session.h"

struct st_mysql_stmt;

// The connection's character set: the program's texts are single bytes.
inline constexpr char kConnectionCharacterSet[] = "latin1";

class ServerSession final : public Session {
 public:
  ServerSession() = default;
  ~ServerSession() override { close(); }

  // Connects to database on host as user with password, in
  // kConnectionCharacterSet, then switches autocommit off. A rejected
  // "SET AUTOCOMMIT = 0" does not fail the connection. Then it asks the
  // server for its packet limit and the session's character sets, and
  // which session it is on which server instance (identity), and sends SET
  // NAMES where the server did not take the character set asked for (a server with
  // skip-character-set-client-handshake gives every session its own); a session that cannot be made latin1
  // fails the connection with characterSetRefused set, and is closed. Port, socket, connect time-out and TLS
  // are those of session/server_connection.h: user, password, host and database are always these arguments,
  // which are not kept beyond the connection's own copy.
  int connect(const char* user, const char* password, const char* host, const char* database);

  // What the connection is, for telling an operator (ServerConnection).
  const ClientOptions& connectionOptions() const { return connection_.options(); }
  const char* serverVersion() const { return connection_.serverVersion(); }
  const char* connectionCipher() const { return connection_.cipher(); }
  // Whether the last connect or reopen failed because the session could not
  // be made kConnectionCharacterSet both ways; lastError holds the server's
  // answer to SET NAMES.
  bool characterSetRefused() const { return characterSetRefused_; }

  int execute(QueryCursor& cursor) override;
  int executeKeepingLastError(QueryCursor& cursor) override;
  int executeSessionSetting(QueryCursor& cursor) override;
  int executeMultiple(std::string_view text, QueryCursor& cursor) override;
  int nextResult(QueryCursor& cursor) override;
  int fetchRow(QueryCursor& cursor, DbRow& row) override;
  int freeResult(QueryCursor& cursor) override;
  int rollback() override;
  int reopen(unsigned int waitSeconds) override;
  int executeArray(const TextRows& rows) override;
  void close() override;
  bool escapeText(std::string_view value, char* output, std::size_t outputSize) override;
  const DbLastError& lastError() const override { return lastError_; }
  uint32_t transactionUndoneBy() const override { return transactionUndoneBy_; }
  uint32_t connectionLostBy() const override { return connectionLostBy_; }
  std::size_t statementLimit() const override { return statementLimit_; }
  const SessionIdentity& identity() const override { return identity_; }

 private:
  // The client library's longest error text, its terminator included.
  static constexpr std::size_t kErrorTextSize = 512;

  void startSession();
  void switchAutocommitOff();
  int learnServer();
  void recordError(uint32_t errorNumber, const char* errorText);
  void recordFailure();
  int recordConnectFailure(const DbConnectFailure& failure);
  void noteLostConnection(uint32_t errorNumber);
  bool undoesTransaction(uint32_t errorNumber);
  bool serverRollsBackOnTimeout();
  bool noConnection();
  int storeResult(QueryCursor& cursor);
  void discardPendingResults();
  int endMultipleStatements();
  void recordStatementFailure();
  int askCluster();
  int prepareArray(const char* statementText);
  void releaseArray();

  ServerConnection connection_;
  DbLastError lastError_;
  char errorText_[kErrorTextSize] = {};  // lastError_.errorText's bytes
  uint32_t connectionLostBy_ = 0;        // the failure that showed the connection lost
  uint32_t transactionUndoneBy_ = 0;
  bool multipleStatements_ = false;
  // The text of the session setting last sent (the schema switch), to send
  // again on a new connection; empty when none was sent.
  char sessionSetting_[200] = {};
  // Whether the server undoes the whole transaction on a lock wait timeout:
  // -1 until asked, at the first timeout, then 1 or 0.
  int rollsBackOnTimeout_ = -1;
  // Of the current connection (learnServer).
  // Until the server is asked, none: nothing can be sent then anyway.
  std::size_t statementLimit_ = static_cast<std::size_t>(-1);
  bool characterSetRefused_ = false;
  SessionIdentity identity_;
  // The prepared statement of executeArray on the current connection, and
  // its text; whether the connection sends no arrays.
  st_mysql_stmt* array_ = nullptr;
  char arrayText_[200] = {};
  bool arraysRefused_ = false;
  // Whether the connection's server is a node of a Galera cluster, asked
  // when its first array is prepared (askCluster).
  bool clusterNode_ = false;
};
