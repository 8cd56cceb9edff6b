// What an administrator or the server's own state does to a running
// import: a statement ended by KILL QUERY, a connection ended by KILL
// CONNECTION on a table that keeps rows without a commit, a server that
// turns read-only, an account without a right. Each is made at a known
// point of the run: while the program waits for a lock that the test holds,
// seen in the server's process list. A statement ended or refused for a
// while is not a booking's failure: the run does what it does without the
// intervention, or it stops cleanly so that a rerun completes the import,
// and it never stores a row from a lookup that did not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/support/settings_run.h"

namespace {

using ServerInterventions = SettingsRun;

// Lines about the connection stay a handful, whatever happens.
void expectAFewConnectionLines(const std::string& console) {
  const std::string lines = connectionLines(console);
  EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 20) << lines;
}

// A lookup ended twice by KILL QUERY, and a booking insert ended once, are
// asked again: the run's effects are those of a run left alone.
TEST_F(ServerInterventions, AStatementEndedByKillQueryIsSentAgain) {
  const struct {
    const char* name;
    const char* lockedTable;
    const char* statement;  // how the ended statement begins
    int kills;
  } cases[] = {
      {"the badge lookup", "QVSYSTEM.Qvs301Asw", "SELECT %", 2},
      {"a booking insert", "qvs_test.QVS321BCH", "INSERT INTO QVS321BCH%", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto locker = std::make_unique<TestDatabase>();
    const RunEffects effects = run(
        {c.name}, {[&] { locker->exec(std::string("LOCK TABLES ") + c.lockedTable + " WRITE"); },
                   [&] {
                     long query = -1;
                     for (int kill = 0; kill < c.kills; ++kill) {
                       const Waiting waiting =
                           waitForStatement("Waiting for table metadata lock", c.statement, query);
                       if (waiting.session < 0) {
                         ADD_FAILURE() << "the statement never waited for the lock";
                         break;
                       }
                       db->exec("KILL QUERY " + std::to_string(waiting.session));
                       query = waiting.query;
                     }
                     const bool again =
                         waitForStatement("Waiting for table metadata lock", c.statement, query).session >= 0;
                     locker.reset();
                     EXPECT_TRUE(again) << "the ended statement was not sent again";
                   }});
    expectSameEffects(effects, defaults);
    expectAFewConnectionLines(last.output);
  }
}

// On a booking table that keeps each row as it is inserted, the connection
// is ended while the run writes the log row of its first failed insert:
// the rows inserted before it are in the table already. The run finds them
// there and sends none of them again; nothing is reported twice or falsely.
TEST_F(ServerInterventions, AConnectionEndedOnATableWithoutTransactionsSendsNothingTwice) {
  for (const char* engine : {"MyISAM", "Aria"}) {
    SCOPED_TRACE(engine);
    const Setting table{engine, "", "", std::string("ALTER TABLE qvs_test.QVS321BCH ENGINE=") + engine};
    SCOPED_TRACE("left alone");
    expectSameEffects(run(table), defaults);
    SCOPED_TRACE("connection ended");
    auto locker = std::make_unique<TestDatabase>();
    const RunEffects effects =
        run(table, {[&] { locker->exec("LOCK TABLES QVSYSTEM.Qvs001Log WRITE"); },
                    [&] {
                      const Waiting waiting = waitForStatement("Waiting for table metadata lock",
                                                               "INSERT INTO QvSystem.Qvs001Log%");
                      if (waiting.session >= 0)
                        db->exec("KILL CONNECTION " + std::to_string(waiting.session));
                      locker.reset();
                      EXPECT_GE(waiting.session, 0) << "the log row never waited for the lock";
                    }});
    expectSameEffects(effects, defaults);
    EXPECT_NE(connectionLines(last.output), "");
    expectAFewConnectionLines(last.output);
  }
}

// A server that takes no writes is not a fault of each booking. Read-only
// for longer than the reconnect time limit, the run gives up with nothing
// stored or reported, and running the file again once the server takes
// writes completes the import. Read-only for a while, the run waits and
// completes it itself.
TEST_F(ServerInterventions, AReadOnlyServerIsWaitedForAndNeverFailsTheBookings) {
  const Setting readOnly{"read-only", "SET GLOBAL read_only = 1", "SET GLOBAL read_only = 0"};
  const RunEffects refused = run(readOnly, {}, "[zarnik]\nreconnect-timeout=2\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.console.find("Fehler beim Einfuegen"), std::string::npos) << refused.console;
  EXPECT_EQ(refused.console.find("zarnik: Ende."), std::string::npos) << refused.console;
  EXPECT_EQ(refused.bookingRows,
            "1001|2024-03-03|2024-03-03 12:30:00|25|KSW|X\n"
            "1001|2024-03-17|2024-03-17 12:30:00|25|KSW|X\n"
            "1002|2024-04-05|2024-04-05 08:00:00|25|KSW|X\n");
  EXPECT_EQ(refused.logRows, "");
  EXPECT_EQ(refused.parameterFile, "");
  expectAFewConnectionLines(last.output);
  SCOPED_TRACE("the file again");
  expectSameEffects(run({"writable again"}), defaults);

  SCOPED_TRACE("read-only for a while");
  const RunEffects waited =
      run({"read-only for a while",
           "SET GLOBAL log_output = 'TABLE', GLOBAL general_log = 1, GLOBAL read_only = 1",
           "SET GLOBAL general_log = 0, GLOBAL read_only = 0"},
          {{}, [&] {
             const bool refusedOnce = db->waitForRow(
                 "SELECT 1 FROM mysql.general_log WHERE user_host LIKE 'zarnik_least%' AND "
                 "argument LIKE 'INSERT INTO QVS321BCH%'");
             asServerRoot(server->socket(), "SET GLOBAL read_only = 0");
             EXPECT_TRUE(refusedOnce) << "no insert was refused";
           }});
  expectSameEffects(waited, defaults);
  expectAFewConnectionLines(last.output);
}

// A lookup that the server refuses is no answer: the run stops before its
// first insert with the server's error and the table named, and stores
// nothing. A log row that cannot be written is said on standard error; the
// console stays as it is.
TEST_F(ServerInterventions, ARightTheAccountLacks) {
  const RunEffects noCostCentres =
      run({"no SELECT on the cost centres",
           std::string("REVOKE SELECT ON qvs_test.O1003KSTSTELLE FROM ") + kSettingsAccount,
           std::string("GRANT SELECT ON qvs_test.O1003KSTSTELLE TO ") + kSettingsAccount});
  EXPECT_EQ(noCostCentres.exitCode, 1);
  EXPECT_NE(noCostCentres.console.find("1142"), std::string::npos) << noCostCentres.console;
  EXPECT_NE(noCostCentres.console.find("O1003KSTSTELLE"), std::string::npos) << noCostCentres.console;
  EXPECT_EQ(noCostCentres.console.find("Kostenstelle: <"), std::string::npos) << noCostCentres.console;
  EXPECT_EQ(noCostCentres.bookingRows,
            "1001|2024-03-03|2024-03-03 12:30:00|25|KSW|X\n"
            "1001|2024-03-17|2024-03-17 12:30:00|25|KSW|X\n"
            "1002|2024-04-05|2024-04-05 08:00:00|25|KSW|X\n");
  EXPECT_EQ(noCostCentres.logRows, "");
  EXPECT_EQ(noCostCentres.parameterFile, "");

  const RunEffects noLogRows =
      run({"no INSERT on the log table",
           std::string("REVOKE INSERT ON QVSYSTEM.Qvs001Log FROM ") + kSettingsAccount,
           std::string("GRANT INSERT ON QVSYSTEM.Qvs001Log TO ") + kSettingsAccount});
  EXPECT_EQ(noLogRows.exitCode, defaults.exitCode);
  EXPECT_EQ(noLogRows.console, defaults.console);
  EXPECT_EQ(noLogRows.parameterFile, defaults.parameterFile);
  EXPECT_EQ(noLogRows.bookingRows, defaults.bookingRows);
  EXPECT_EQ(noLogRows.logRows, "");
  EXPECT_NE(last.errors.find("Qvs001Log"), std::string::npos) << last.errors;
}

}  // namespace
