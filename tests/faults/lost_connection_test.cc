// The connection lost in the middle of a run, which then makes it again,
// reads back what the lost transaction left and finishes exactly once. The
// program connects through a forwarder (tests/support/packet_forwarder.h)
// that loses the connection at a chosen statement, or holds it there while
// the test kills the server and starts it again or holds up its commits.
// Every run is compared with a run that was never disturbed: the exit code,
// the console but for the lines about the connection, the parameter file,
// the booking rows and the log rows.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/import_run.h"
#include "tests/support/lost_connection_run.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/process.h"
#include "tests/support/run_effects.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

using Action = PacketForwarder::Action;

// Bookings of two persons and one badge without a person; three of one
// person in one minute, whose second and third fail as duplicates with log
// rows that look the same. Sorted, the run inserts the booking without a
// person and 1001's first of 08:15; the second of 08:15 fails: log row 1,
// COMMIT 1; the third fails: log row 2, COMMIT 2; 1001 on the 16th and 1002
// on the 17th are inserted, and the final COMMIT 3 follows. How many INSERT
// statements carry the bookings depends on how many one statement takes
// (lookups/lookup_statements.h).
std::string bookings() {
  return bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12") +
         bookingLine("150324", "081530", "B100", "12") + bookingLine("160324", "100000", "B100", "13") +
         bookingLine("170324", "100000", "B200", "12") + bookingLine("150324", "070000", "B999", "12");
}

const char kInserts[] = "INSERT INTO QVS321BCH";
const char kLogRow[] = "INSERT INTO QvSystem.Qvs001Log";
const char kCommit[] = "COMMIT";
const char kHeldCommit[] =
    "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'COMMIT' AND STATE = 'Waiting for backup "
    "lock'";

// The bookings of bookings(), through a forwarder to a server of the
// test's own.
class LostConnection : public LostConnectionTest {
 protected:
  std::string sourceBytes() const override { return bookings(); }
};

TEST_F(LostConnection, ARunThatMakesItsConnectionAgainFinishesExactlyOnce) {
  freshStart();
  const ProcessResult undisturbed = start()->finish();
  ASSERT_EQ(undisturbed.exitCode, 0) << undisturbed.output;
  ASSERT_TRUE(noSessionOfTheProgramLeft());
  const RunEffects expected = runEffects(undisturbed, parameterFile, *db);
  ASSERT_EQ(expected.logRows.size() > 0, true);
  // The same counts after a loss, but for the one connection made again:
  // no booking counted as stored twice, or not at all.
  std::string expectedSummary = runSummary();
  const std::string noReconnect = " reconnects=0 ";
  ASSERT_NE(expectedSummary.find(noReconnect), std::string::npos) << expectedSummary;
  expectedSummary.replace(expectedSummary.find(noReconnect), noReconnect.size(), " reconnects=1 ");

  enum class Fault {
    kNone,                  // the forwarder's action alone; the server stays up
    kServerKilled,          // held there, the server is killed and started again
    kCommitHeldThenKilled,  // the COMMIT waits on the server's held commits; the server is killed
    kCommitHeldThenCut,     // the COMMIT waits on the server's held commits; the connection is cut
  };
  const struct {
    const char* name;
    const char* statement;
    int occurrence;
    Action action;
    Fault fault;
    std::string connectionLines;
  } cases[] = {
      {"cut before the read-ahead lookups", "SELECT q.k, a.AswGVo", 1, Action::kCutBefore, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(0, 0)},
      {"cut before a tenant lookup", "SELECT MndSch", 1, Action::kCutBefore, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(0, 0)},
      // Asked before the first array of each connection.
      {"cut before the question whether the server is a node of a cluster", "SELECT @@wsrep_on", 1,
       Action::kCutBefore, Fault::kNone, connectionLostLine(2013) + connectionRestoredLine(0, 0)},
      {"server killed during the inserts", kInserts, 3, Action::kHoldBefore, Fault::kServerKilled,
       connectionLostLine(2013) + connectionRestoredLine(0, 0)},
      {"server killed while a failed insert's log row is pending", kLogRow, 1, Action::kHoldBefore,
       Fault::kServerKilled, connectionLostLine(2013) + connectionRestoredLine(0, 2)},
      {"server killed with the final COMMIT held before the disk", kCommit, 3, Action::kHoldBefore,
       Fault::kCommitHeldThenKilled, connectionLostLine(2013) + connectionRestoredLine(0, 2)},
      {"server killed after the final COMMIT went through", kCommit, 3, Action::kHoldAnswer,
       Fault::kServerKilled, connectionLostLine(2013) + connectionRestoredLine(2, 0)},
      {"cut before the final COMMIT", kCommit, 3, Action::kCutBefore, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(0, 2)},
      {"cut after the server answered the final COMMIT", kCommit, 3, Action::kCutAfterAnswer, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(2, 0)},
      {"cut while the server holds the final COMMIT", kCommit, 3, Action::kHoldBefore,
       Fault::kCommitHeldThenCut, connectionLostLine(2013) + connectionRestoredLine(0, 2)},
      {"cut before a report's COMMIT", kCommit, 1, Action::kCutBefore, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(0, 2)},
      {"cut after the server answered a report's COMMIT", kCommit, 1, Action::kCutAfterAnswer, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(2, 0)},
      // The log row sent again looks like the one committed before it.
      {"cut before the COMMIT of a log row like an earlier one", kCommit, 2, Action::kCutBefore, Fault::kNone,
       connectionLostLine(2013) + connectionRestoredLine(0, 0)},
      {"cut after the server answered the COMMIT of a log row like an earlier one", kCommit, 2,
       Action::kCutAfterAnswer, Fault::kNone, connectionLostLine(2013) + connectionRestoredLine(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshStart();
    forwarder->arm(c.statement, c.occurrence, c.action);
    auto program = start();
    ASSERT_TRUE(forwarder->waitUntilMet()) << program->finish().output;
    switch (c.fault) {
      case Fault::kNone:
        break;
      case Fault::kServerKilled:
        killAndRestartServer();
        forwarder->cut();
        break;
      case Fault::kCommitHeldThenKilled:
        holdCommitOnTheServer();
        killAndRestartServer();
        break;
      case Fault::kCommitHeldThenCut: {
        // The program must end the session of its COMMIT before it reads
        // back: let go later, that COMMIT would store the bookings a second
        // time, or its locks would fail them.
        const std::string held = holdCommitOnTheServer();
        forwarder->cutAll();
        EXPECT_TRUE(db->waitForRow(std::string(kHeldCommit) + " AND ID <> " + held));
        EXPECT_TRUE(db->query("SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = " + held).empty());
        locker->exec("BACKUP STAGE END");
        break;
      }
    }
    const ProcessResult result = program->finish();
    EXPECT_TRUE(noSessionOfTheProgramLeft());
    EXPECT_EQ(connectionLines(result.output), c.connectionLines) << result.output;
    EXPECT_EQ(runSummary(), expectedSummary);
    expectSameEffects(runEffects(result, parameterFile, *db), expected);
  }
}

}  // namespace

namespace {

// The server stays away longer than the run's time limit, or reconnecting
// is off: the run gives up with its line and exit code 1, without a
// parameter file when its inserts were cut short. zarnik-check and a run on
// the remaining records then complete the import: the rows, the log rows
// and the parameter file's lines of a run never disturbed.
TEST_F(LostConnection, AfterTheTimeLimitTheRerunCompletesTheImport) {
  freshStart();
  const ProcessResult undisturbed = start()->finish();
  ASSERT_EQ(undisturbed.exitCode, 0) << undisturbed.output;
  const RunEffects expected = runEffects(undisturbed, parameterFile, *db);

  const std::string givenUp = "Verbindung zum Server verloren (2013), nach ";
  const struct {
    const char* name;
    const char* optionFile;
    const char* statement;
    int occurrence;
    std::string lastLines;  // the console's end
    bool parameterFileWritten;
    std::string summaryStart;
  } cases[] = {
      {"the time limit passed during the inserts", "[zarnik]\nreconnect-timeout=1\n", kInserts, 1,
       "1002,17.03.2024\n" + connectionLostLine(2013) + givenUp +
           "1 s aufgegeben: 6 Buchungen nicht gespeichert\n",
       false, "zarnik: summary result=gave-up read=6 stored=0 failed=0 "},
      {"reconnecting off, at the final COMMIT", "[zarnik]\nreconnect-timeout=0\n", kCommit, 3,
       "zarnik: Ende.\n" + givenUp + "0 s aufgegeben: 2 Buchungen nicht gespeichert\n", true,
       "zarnik: summary result=gave-up read=6 stored=2 failed=2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshStart();
    forwarder->arm(c.statement, c.occurrence, Action::kHoldBefore);
    auto program = start(ZARNIK_BINARY, optionFileEnvironment(dir.file("mysql-home"), c.optionFile));
    ASSERT_TRUE(forwarder->waitUntilMet()) << program->finish().output;
    server->stop(SIGKILL);
    forwarder->cut();
    const ProcessResult result = program->finish();
    server->start();
    connect();
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_GE(result.output.size(), c.lastLines.size());
    EXPECT_EQ(result.output.substr(result.output.size() - c.lastLines.size()), c.lastLines) << result.output;
    EXPECT_EQ(fileExists(parameterFile), c.parameterFileWritten);
    EXPECT_EQ(runSummary().rfind(c.summaryStart, 0), 0u) << runSummary();

    const std::string rest = dir.file("rest.txt");
    std::remove(rest.c_str());
    // The test's own connections are of the same account.
    const ProcessResult checked = runProcess({ZARNIK_CHECK_BINARY, ini, source, "--remaining", rest,
                                              "--parameter-file", parameterFile, "--ignore-other-sessions"},
                                             environment(), true);
    EXPECT_EQ(checked.exitCode, 3) << checked.errors;
    const ProcessResult rerun = runProcess({ZARNIK_BINARY, ini, rest, parameterFile}, environment());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
    const RunEffects recovered = runEffects(rerun, parameterFile, *db);
    EXPECT_EQ(recovered.bookingRows, expected.bookingRows);
    // Log rows that the rerun writes name its own source file.
    std::string logRows = recovered.logRows;
    for (std::size_t at; (at = logRows.find(rest)) != std::string::npos;)
      logRows.replace(at, rest.size(), source);
    EXPECT_EQ(logRows, expected.logRows);
    EXPECT_EQ(distinctLines(recovered.parameterFile), distinctLines(expected.parameterFile));
  }
}

}  // namespace
