#include "session/server_error.h"

namespace {

constexpr uint32_t kNodeNotPrimary = 1047;      // Galera: "WSREP has not yet prepared node ..."
constexpr uint32_t kServerShutdown = 1053;      // the server is shutting down
constexpr uint32_t kLockWaitTimeout = 1205;     // undoes all only on servers that roll back on timeout
constexpr uint32_t kDeadlock = 1213;            // also Galera's brute-force abort and certification
constexpr uint32_t kReadOnly = 1290;            // ER_OPTION_PREVENTS_STATEMENT: --read-only
constexpr uint32_t kInterrupted = 1317;         // KILL QUERY
constexpr uint32_t kReadOnlyMode = 1836;        // ER_READ_ONLY_MODE
constexpr uint32_t kConnectionKilled = 1927;    // MariaDB: the connection was killed
constexpr uint32_t kServerGone = 2006;          // the client library's CR_SERVER_GONE_ERROR
constexpr uint32_t kServerLost = 2013;          // CR_SERVER_LOST
constexpr uint32_t kServerLostExtended = 2055;  // CR_SERVER_LOST_EXTENDED
constexpr uint32_t kRolledBackAtCommit = 3101;  // group replication refusing a COMMIT

}  // namespace

bool dependsOnTimeoutRollback(uint32_t errorNumber) { return errorNumber == kLockWaitTimeout; }

ServerErrorMeaning serverErrorMeaning(uint32_t errorNumber, bool rollsBackOnTimeout) {
  switch (errorNumber) {
    case 0:
      return ServerErrorMeaning::kNone;
    case kServerGone:
    case kServerLost:
    case kServerLostExtended:
    case kNodeNotPrimary:
    case kServerShutdown:
    case kConnectionKilled:
      return ServerErrorMeaning::kConnectionLost;
    case kDeadlock:
    case kRolledBackAtCommit:
      return ServerErrorMeaning::kTransactionUndone;
    case kInterrupted:
      return ServerErrorMeaning::kStatementInterrupted;
    case kReadOnly:
    case kReadOnlyMode:
      return ServerErrorMeaning::kWritesRefused;
    case kLockWaitTimeout:
      return rollsBackOnTimeout ? ServerErrorMeaning::kTransactionUndone : ServerErrorMeaning::kLockWaitEnded;
    default:
      return ServerErrorMeaning::kStatementRefused;
  }
}

bool passesWhenSentAgain(ServerErrorMeaning meaning) {
  switch (meaning) {
    case ServerErrorMeaning::kStatementInterrupted:
    case ServerErrorMeaning::kLockWaitEnded:
    case ServerErrorMeaning::kTransactionUndone:
    case ServerErrorMeaning::kConnectionLost:
      return true;
    case ServerErrorMeaning::kNone:
    case ServerErrorMeaning::kStatementRefused:
    case ServerErrorMeaning::kWritesRefused:
      return false;
  }
  return false;
}
