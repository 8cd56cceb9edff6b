// A run that stops before its end, and the rerun after it. The run is
// caught at a known point of its work by something it waits for (a table
// lock, a row lock, a FIFO as its parameter file, a backup lock on its
// commit) and is killed there, or its server is. Then the rerun procedure
// of the README runs:
//
//   zarnik-check ORVANTIS.INI ksw.txt --remaining rest.txt --parameter-file wkr.prm
//   zarnik ORVANTIS.INI rest.txt wkr.prm
//
// and its result is compared with a run that was never stopped: the same
// booking rows, the same one of two bookings of a minute kept, and every
// line of that run's parameter file in wkr.prm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/blocked_open.h"
#include "tests/support/bounded_poll.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/run_effects.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

const char kBookingRows[] =
    "SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr";
const char kLockWait[] = "SELECT 1 FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'";

// What the server's sessions do, for the message of a wait in vain.
std::string serverActivity(TestDatabase& monitor) {
  return "sessions:\n" +
         monitor.rowsText(
             "SELECT ID, USER, COMMAND, TIME, STATE, LEFT(INFO, 80) FROM information_schema.PROCESSLIST") +
         "transactions:\n" +
         monitor.rowsText("SELECT trx_mysql_thread_id, trx_state FROM information_schema.INNODB_TRX");
}

// Bookings of two persons over four days, one without a personnel number,
// and twenty minutes booked twice by one person at two workstations (so at
// two cost centres), the two bookings of each minute apart in the file:
// more bookings of one person and day than a sort keeps in order by chance.
std::string sourceBytes() {
  std::string first, second;
  for (int minute = 0; minute < 20; ++minute) {
    const std::string hhmm = "08" + std::string(minute < 10 ? "0" : "") + std::to_string(minute);
    first += bookingLine("150324", hhmm + "10", "B100", "12");
    second += bookingLine("150324", hhmm + "40", "B100", "13");
  }
  std::string others;
  for (int minute = 0; minute < 5; ++minute) {
    others += bookingLine("160324", "100" + std::to_string(minute) + "00", "B200", "12");
  }
  others += bookingLine("170324", "090000", "B100", "13") + bookingLine("180324", "090000", "B200", "13") +
            bookingLine("150324", "070000", "B999", "12");
  return first + others + second;
}

class StoppedRun : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    server = std::make_unique<OwnServer>(serverDir.path(), 120);
    server->useForTestConnections();
    connect();
    ini = dir.write("ORVANTIS.INI", testConfigFileText());
    source = dir.write("ksw.txt", sourceBytes());
    parameterFile = dir.file("wkr.prm");
  }

  void connect() {
    locker.reset();
    db = std::make_unique<TestDatabase>();
    locker = std::make_unique<TestDatabase>();
  }

  void freshStart() {
    db->resetSchema();
    db->exec(standardFixtureSql());
    std::remove(parameterFile.c_str());
  }

  // Starts a run whose output goes to a file, as a scheduler has it: a pipe
  // that nobody reads while the test waits could stop the run instead.
  // Without reconnecting, when asked: a run whose server is killed then
  // stops, as a run stops whose server does not come back in time.
  std::unique_ptr<AsyncProcess> start(const std::string& parameterPath, bool reconnecting = true) {
    std::vector<std::pair<std::string, std::string>> environment = server->environment();
    if (!reconnecting) {
      for (const auto& entry :
           optionFileEnvironment(dir.file("mysql-home"), "[zarnik]\nreconnect-timeout=0\n")) {
        environment.push_back(entry);
      }
    }
    return std::make_unique<AsyncProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$@\" >\"$0\"", dir.file("zarnik.log"),
                                 ZARNIK_BINARY, ini, source, parameterPath},
        environment);
  }

  // Waits until the server has no session of the test account but the
  // test's own two: a killed run's session may outlive its process, for as
  // long as the statement it was running waits.
  bool waitUntilTheRunsSessionIsGone() {
    const std::string own = db->query("SELECT CONNECTION_ID()")[0][0].value() + ", " +
                            locker->query("SELECT CONNECTION_ID()")[0][0].value();
    const std::string others = "SELECT 1 FROM information_schema.PROCESSLIST WHERE USER = '" +
                               std::string(std::getenv("ZARNIK_TEST_USER")) + "' AND ID NOT IN (" + own + ")";
    return pollUntil([&] { return db->query(others).empty(); }, std::chrono::seconds(180),
                     std::chrono::milliseconds(50));
  }

  void kill(AsyncProcess& program) {
    ::kill(program.pid(), SIGKILL);
    program.finish();
  }

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;      // set-up, watching and read-back
  std::unique_ptr<TestDatabase> locker;  // holds what the run waits for
  std::string ini;
  std::string source;
  std::string parameterFile;
};

TEST_F(StoppedRun, TheRerunGivesTheRowsAndEveryParameterLineOfARunNeverStopped) {
  freshStart();
  const ProcessResult clean = runProcess({ZARNIK_BINARY, ini, source, parameterFile}, server->environment());
  ASSERT_EQ(clean.exitCode, 0);
  const std::string cleanRows = db->rowsText(kBookingRows);
  const std::string cleanLines = readFileBytes(parameterFile);
  // Of each minute booked twice, the first booking in the file is kept.
  EXPECT_EQ(db->rowsText("SELECT COUNT(*), MIN(BchKst), MAX(BchKst) FROM qvs_test.QVS321BCH "
                         "WHERE BchPnr = '1001' AND BchVon = '2024-03-15'"),
            "20|KST-4711|KST-4711\n");
  EXPECT_EQ(cleanLines,
            "QVS_TEST            ,1001    ,15.03.2024\r\n"
            "QVS_TEST            ,1001    ,17.03.2024\r\n"
            "QVS_TEST            ,1002    ,16.03.2024\r\n"
            "QVS_TEST            ,1002    ,18.03.2024\r\n");

  // The run waits for the third 1002 booking's row, which another
  // transaction holds: after the commits of the twenty failed inserts.
  const auto holdAThirdOf1002sRows = [this] {
    locker->exec(
        "START TRANSACTION; INSERT INTO qvs_test.QVS321BCH VALUES "
        "('1002', '2024-03-16', '2024-03-16 10:02:00', 25, 'X', 'X')");
  };
  const std::string fifo = dir.file("wkr.fifo");
  const struct {
    const char* name;
    std::function<void()> stop;
  } ways[] = {
      {"killed while reading",
       [&] {
         locker->exec("LOCK TABLES QVSYSTEM.Qvs112Mnd WRITE");
         auto program = start(parameterFile);
         EXPECT_TRUE(
             db->waitForRow("SELECT 1 FROM information_schema.PROCESSLIST "
                            "WHERE STATE = 'Waiting for table metadata lock'"))
             << serverActivity(*db);
         kill(*program);
         locker->exec("UNLOCK TABLES");
       }},
      {"killed while inserting",
       [&] {
         holdAThirdOf1002sRows();
         auto program = start(parameterFile);
         EXPECT_TRUE(db->waitForRow(kLockWait))
             << serverActivity(*db) << readFileBytes(dir.file("zarnik.log"));
         kill(*program);
         locker->exec("ROLLBACK");
       }},
      {"killed before writing the parameter file",
       [&] {
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         auto program = start(fifo);
         EXPECT_TRUE(waitUntilBlockedInOpen(program->pid(), std::chrono::seconds(180)));
         kill(*program);
         std::remove(fifo.c_str());
       }},
      {"killed with its lines written and its commit held up",
       [&] {
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         auto program = start(fifo);
         EXPECT_TRUE(waitUntilBlockedInOpen(program->pid(), std::chrono::seconds(180)));
         locker->exec("BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT");
         dir.write("wkr.prm", drainFifo(fifo));  // what it appended
         std::remove(fifo.c_str());
         const std::string waiting =
             "SELECT ID FROM information_schema.PROCESSLIST "
             "WHERE INFO = 'COMMIT' AND STATE = 'Waiting for backup lock'";
         EXPECT_TRUE(db->waitForRow(waiting)) << serverActivity(*db);
         // A check now names the session whose commit is held up, and
         // writes nothing.
         const auto session = db->query(waiting);
         const ProcessResult early =
             runProcess({ZARNIK_CHECK_BINARY, ini, source, "--remaining", dir.file("early-rest.txt")},
                        server->environment(), true);
         ASSERT_FALSE(session.empty());
         EXPECT_EQ(early.exitCode, 4);
         EXPECT_NE(early.errors.find("zarnik-check: session " + session[0][0].value() + ": Query, "),
                   std::string::npos)
             << early.errors;
         EXPECT_NE(early.errors.find(", Waiting for backup lock\n"), std::string::npos) << early.errors;
         EXPECT_FALSE(fileExists(dir.file("early-rest.txt")));
         kill(*program);
         locker->exec("BACKUP STAGE END");
       }},
      {"its server killed while it inserts",
       [&] {
         holdAThirdOf1002sRows();
         auto program = start(parameterFile, false);
         EXPECT_TRUE(db->waitForRow(kLockWait)) << serverActivity(*db);
         server->stop(SIGKILL);
         EXPECT_EQ(program->finish().exitCode, 1);
         server->start();
         connect();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    freshStart();
    way.stop();
    ASSERT_TRUE(waitUntilTheRunsSessionIsGone()) << serverActivity(*db);
    // A commit held up when its client was killed may still have gone
    // through: the rerun must not depend on which.
    const std::string stoppedLines = fileExists(parameterFile) ? readFileBytes(parameterFile) : "";

    const std::string rest = dir.file("rest.txt");
    std::remove(rest.c_str());
    // Where that commit went through, nothing is left to import.
    const bool complete = db->rowsText(kBookingRows) == cleanRows;
    // The sessions of the account left are the test's own two: the check is
    // told to go on beside them.
    const ProcessResult checked = runProcess({ZARNIK_CHECK_BINARY, ini, source, "--remaining", rest,
                                              "--parameter-file", parameterFile, "--ignore-other-sessions"},
                                             server->environment(), true);
    EXPECT_EQ(checked.exitCode, complete ? 5 : 3) << checked.errors;
    const ProcessResult rerun = runProcess({ZARNIK_BINARY, ini, rest, parameterFile}, server->environment());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;

    EXPECT_EQ(db->rowsText(kBookingRows), cleanRows);
    const std::string recovered = readFileBytes(parameterFile);
    // What the stopped run appended is kept; every line of a run never
    // stopped is there, and no other.
    EXPECT_EQ(recovered.substr(0, stoppedLines.size()), stoppedLines);
    EXPECT_EQ(distinctLines(recovered), distinctLines(cleanLines)) << recovered;
  }
}

// The program's output goes to a file, as a scheduler has it. A run killed
// after a failed insert's report and its log row were committed, while it
// waits for the next insert, leaves the report in the file: what is printed
// is written through before each statement goes to the server.
TEST_F(StoppedRun, ItsRedirectedOutputHoldsEveryReportWhoseLogRowIsCommitted) {
  freshStart();
  locker->exec(
      "START TRANSACTION; INSERT INTO qvs_test.QVS321BCH VALUES "
      "('1001', '2024-03-16', '2024-03-16 10:00:00', 25, 'X', 'X')");
  const std::string shortSource = dir.write("short.txt", bookingLine("150324", "081510", "B100", "12") +
                                                             bookingLine("150324", "081520", "B100", "12") +
                                                             bookingLine("160324", "100000", "B100", "13"));
  source = shortSource;
  const auto program = start(parameterFile);
  ASSERT_TRUE(db->waitForRow("SELECT 1 FROM QVSYSTEM.Qvs001Log")) << serverActivity(*db);
  ASSERT_TRUE(db->waitForRow(kLockWait)) << serverActivity(*db);
  kill(*program);
  locker->exec("ROLLBACK");
  EXPECT_EQ(readFileBytes(dir.file("zarnik.log")),
            "zarnik: Start.\n"
            "[1]: <150324>, <081510>, <B100>, <12> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-4711>\n"
            "[2]: <150324>, <081520>, <B100>, <12> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-4711>\n"
            "[3]: <160324>, <100000>, <B100>, <13> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-0815>\n"
            "Sortierte Liste:\n"
            "1001,15.03.2024\n"
            "1001,15.03.2024\n"
            "1001,16.03.2024\n" +
                failedInsert("1001", "150324", "081500", "KST-4711", 1062,
                             "Duplicate entry '1001-2024-03-15 08:15:00-25' for key 'PRIMARY'"));
}

}  // namespace
