#include "session/server_error.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerErrorMeaning, TellsWhatEachAnswerMeansForTheRun) {
  using M = ServerErrorMeaning;
  const struct {
    uint32_t error;
    bool rollsBackOnTimeout;
    M meaning;
  } cases[] = {
      {0, false, M::kNone},
      {1062, false, M::kStatementRefused},      // a duplicate
      {1146, false, M::kStatementRefused},      // no such table
      {1153, false, M::kStatementRefused},      // a packet larger than max_allowed_packet
      {1142, false, M::kStatementRefused},      // a right the account lacks
      {1054, false, M::kStatementRefused},      // an unknown column
      {1290, false, M::kWritesRefused},         // a read-only server
      {1836, false, M::kWritesRefused},         // a read-only mode
      {1317, false, M::kStatementInterrupted},  // KILL QUERY
      {1969, false, M::kStatementRefused},      // over max_statement_time: as long again
      {1205, false, M::kLockWaitEnded},         // the statement alone undone
      {1205, true, M::kTransactionUndone},      // innodb_rollback_on_timeout
      {1213, false, M::kTransactionUndone},     // a deadlock, Galera's abort
      {1213, true, M::kTransactionUndone},
      {3101, false, M::kTransactionUndone},  // group replication at COMMIT
      {2006, false, M::kConnectionLost},
      {2013, false, M::kConnectionLost},
      {2055, false, M::kConnectionLost},
      {1047, false, M::kConnectionLost},    // a Galera node outside the primary component
      {1053, false, M::kConnectionLost},    // the server shutting down
      {1927, true, M::kConnectionLost},     // the connection killed
      {2003, false, M::kStatementRefused},  // a connect failure is no loss of a session
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serverErrorMeaning(c.error, c.rollsBackOnTimeout), c.meaning)
        << c.error << (c.rollsBackOnTimeout ? " rolling back on timeout" : "");
    EXPECT_EQ(dependsOnTimeoutRollback(c.error), c.error == 1205) << c.error;
  }
}

// A lookup or an insert that failed so is sent again; any other failure is
// the server's answer to the statement itself.
TEST(ServerErrorMeaning, TellsWhichFailuresPassWhenSentAgain) {
  const struct {
    uint32_t error;
    bool passes;
  } cases[] = {
      {1317, true},  {1205, true},  {1213, true},  {1927, true},  {2013, true},  {2006, true}, {1142, false},
      {1146, false}, {1054, false}, {1062, false}, {1290, false}, {1836, false}, {0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passesWhenSentAgain(serverErrorMeaning(c.error, false)), c.passes) << c.error;
  }
}

// An array refused for what it is goes as literal statements, which get
// the server's answer to the rows; a failure of the rows themselves is no
// refusal.
TEST(ServerErrorMeaning, TellsWhichAnswersRefuseAnArray) {
  const struct {
    uint32_t error;
    bool refused;
    bool preparedAgain;
  } cases[] = {
      {1047, true, false},   // an unknown command: a server or proxy without bulk execution
      {1295, true, false},   // not in the prepared protocol
      {4033, true, false},   // bulk execution under statement-based binary logging
      {5003, true, false},   // the client library's own refusal
      {5006, true, false},   // an array without values
      {1243, true, true},    // the server forgot the statement
      {1615, true, true},    // a table under it changed
      {1062, false, false},  // a duplicate among the rows
      {1406, false, false},  // a value too long
      {1317, false, false},  // KILL QUERY
      {1290, false, false},  // read-only
      {2013, false, false},  // lost
      {1153, false, false},  // a packet too large
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusesArrays(c.error), c.refused) << c.error;
    EXPECT_EQ(preparesAgain(c.error), c.preparedAgain) << c.error;
  }
}

}  // namespace
