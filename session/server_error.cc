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
// Answers to arrays: ER_UNKNOWN_COM_ERROR shares 1047 with Galera's, where
// the literal statements sent instead find the node out.
constexpr uint32_t kUnknownCommand = 1047;
constexpr uint32_t kStatementUnknown = 1243;         // ER_UNKNOWN_STMT_HANDLER
constexpr uint32_t kNotInPreparedProtocol = 1295;    // ER_UNSUPPORTED_PS
constexpr uint32_t kNeedsPreparing = 1615;           // ER_NEED_REPREPARE
constexpr uint32_t kBulkUnderStatementLog = 4033;    // ER_BINLOG_NON_SUPPORTED_BULK
constexpr uint32_t kClientFunctionRefused = 5003;    // CR_FUNCTION_NOT_SUPPORTED
constexpr uint32_t kClientBulkWithoutValues = 5006;  // CR_BULK_WITHOUT_PARAMETERS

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

bool refusesArrays(uint32_t errorNumber) {
  switch (errorNumber) {
    case kUnknownCommand:
    case kStatementUnknown:
    case kNotInPreparedProtocol:
    case kNeedsPreparing:
    case kBulkUnderStatementLog:
    case kClientFunctionRefused:
    case kClientBulkWithoutValues:
      return true;
    default:
      return false;
  }
}

bool preparesAgain(uint32_t errorNumber) {
  return errorNumber == kStatementUnknown || errorNumber == kNeedsPreparing;
}
