// What a failure the server or the client library reports means for the
// run: the one place that tells it. The session records it
// (session/server_session.h), the insert pass and the recovery act on it,
// and the tools ask it too.
#pragma once

#include <cstdint>

enum class ServerErrorMeaning {
  kNone,  // no failure
  // The statement alone failed and the transaction holds: a duplicate
  // (1062), a right the account lacks (1142), a table that is not there
  // (1146), and every failure not named below. Sent again, it fails the
  // same way.
  kStatementRefused,
  // The server ended the statement before it was done (1317, an
  // administrator's KILL QUERY): the statement alone was undone, the
  // transaction holds. No answer to it: sent again, it may well succeed.
  // (A statement over max_statement_time, 1969, is refused: it would take
  // as long again.)
  kStatementInterrupted,
  // The server takes no writes for now (1290 read_only, 1836 a read-only
  // mode): not a fault of the statement. A writable server, the same one
  // later or another behind the same address, takes it.
  kWritesRefused,
  // A lock wait timeout (1205) on a server that does not roll back on
  // timeout: the statement alone was undone after waiting the whole
  // timeout.
  kLockWaitEnded,
  // The server undid the whole open transaction, not only the statement: a
  // deadlock (1213, also Galera's brute-force abort and certification), a
  // lock wait timeout on a server that rolls back on timeout, a COMMIT
  // refused by group replication (3101). The statements sent since the
  // last commit have no effect: roll back and send them again.
  kTransactionUndone,
  // The session is gone or of no use: the client library lost the server
  // (2006, 2013, 2055), the server is shutting down (1053) or killed the
  // connection (1927), or a Galera node has left the primary component
  // (1047). No statement can succeed until the session is made again.
  kConnectionLost,
};

// Whether what errorNumber means rests on the server's rollback on a lock
// wait timeout (innodb_rollback_on_timeout): only then need the caller ask.
bool dependsOnTimeoutRollback(uint32_t errorNumber);

// What errorNumber means for the run, rollsBackOnTimeout telling whether
// the server undoes the whole transaction on a lock wait timeout (asked only
// where dependsOnTimeoutRollback).
ServerErrorMeaning serverErrorMeaning(uint32_t errorNumber, bool rollsBackOnTimeout);

// Whether a statement that failed with meaning is no answer but may succeed
// when sent again: interrupted, ended by a lock wait, its transaction
// undone, or its connection lost (made again first).
bool passesWhenSentAgain(ServerErrorMeaning meaning);

// Whether errorNumber, the answer to rows sent as an array
// (Session::executeArray), says that none of them ran because the server,
// or a proxy before it, does not run arrays (an unknown command, a
// statement the prepared protocol does not take, bulk execution under
// statement-based binary logging, the client library's own refusal), or no
// longer knows the prepared statement. Such rows go as literal statements.
bool refusesArrays(uint32_t errorNumber);

// Of those, whether the statement only needs preparing again: the server
// forgot it (1243) or a table under it changed (1615).
bool preparesAgain(uint32_t errorNumber);
