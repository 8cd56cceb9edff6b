// The server failing under a running import, and files that cannot be used.
// Each run is caught at a known point of its work by something the server
// or the file system makes it wait for (a table lock, a row lock, a FIFO),
// the fault is made there, and the rows that were committed are read back:
// exactly those that a commit point covered, none of the others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/blocked_open.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

const char kBookingColumns[] = "SELECT BchPnr, BchUhr FROM qvs_test.QVS321BCH ORDER BY BchUhr";
const char kLogColumns[] = "SELECT LogPnr, LogSErr, LogSTxt FROM QVSYSTEM.Qvs001Log ORDER BY LogId";

// A run against a server of the test's own, which the test may take away.
class OwnServerRun : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    server = std::make_unique<OwnServer>(serverDir.path(), 30);
    server->useForTestConnections();
    connect();
    db->resetSchema();
    db->exec(standardFixtureSql());
    ini = dir.write("ORVANTIS.INI", testConfigFileText());
    parameterFile = dir.file("wkr.prm");
  }
  void connect() {
    locker.reset();
    db = std::make_unique<TestDatabase>();
    locker = std::make_unique<TestDatabase>();
  }
  std::unique_ptr<AsyncProcess> start(const std::string& source,
                                      const std::vector<std::pair<std::string, std::string>>& options) {
    std::vector<std::pair<std::string, std::string>> environment = server->environment();
    environment.insert(environment.end(), options.begin(), options.end());
    return std::make_unique<AsyncProcess>(
        std::vector<std::string>{ZARNIK_BINARY, ini, dir.write("ksw.txt", source), parameterFile},
        environment);
  }

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;      // set-up, watching and read-back
  std::unique_ptr<TestDatabase> locker;  // holds the lock the program waits for
  std::string ini;
  std::string parameterFile;
};

// The server dies while the program waits in its tenant-schema lookup of
// the first booking. With reconnecting off the run ends there at once,
// having committed nothing. Otherwise it makes its connection again once the
// server is back, asks the lookup again and finishes as if nothing had
// happened, but for the two lines about the connection.
TEST_F(OwnServerRun, ServerGoneDuringTheReadingPhase) {
  const std::string read =
      "zarnik: Start.\n"
      "[1]: <150324>, <081500>, <B100>, <12> eingelesen.\n";
  const struct {
    const char* name;
    const char* optionFile;
    bool restarted;
    int exitCode;
    std::string output;
    std::string parameterLines;
    std::string rows;
  } cases[] = {
      {"reconnecting off", "[zarnik]\nreconnect-timeout=0\n", false, 1,
       read + "Verbindung zum Server verloren (2013), nach 0 s aufgegeben: 2 Buchungen nicht gespeichert\n",
       "", ""},
      {"started again", "", true, 0,
       read + "Verbindung zum Server verloren (2013), wird wieder aufgebaut\n"
              "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 0 werden erneut gesendet\n"
              "Personalnummer: <1001>\n"
              "Kostenstelle: <KST-4711>\n"
              "[2]: <150324>, <091500>, <B100>, <13> eingelesen.\n"
              "Personalnummer: <1001>\n"
              "Kostenstelle: <KST-0815>\n"
              "Sortierte Liste:\n"
              "1001,15.03.2024\n"
              "1001,15.03.2024\n"
              "zarnik: Ende.\n",
       "QVS_TEST            ,1001    ,15.03.2024\r\n",
       "1001|2024-03-15 08:15:00\n1001|2024-03-15 09:15:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    std::remove(parameterFile.c_str());
    locker->exec("LOCK TABLES QVSYSTEM.Qvs112Mnd WRITE");
    auto program =
        start(bookingLine("150324", "081500", "B100", "12") + bookingLine("150324", "091500", "B100", "13"),
              optionFileEnvironment(dir.file("mysql-home"), c.optionFile));
    ASSERT_TRUE(db->waitForRow(
        "SELECT 1 FROM information_schema.PROCESSLIST WHERE STATE = 'Waiting for table metadata lock'"));
    server->stop(SIGKILL);
    if (c.restarted) server->start();
    const ProcessResult result = program->finish();
    if (!c.restarted) server->start();
    connect();
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(readFileBytes(parameterFile), c.parameterLines);
    EXPECT_EQ(db->rowsText(kBookingColumns), c.rows);
    EXPECT_EQ(db->rowsText(kLogColumns), "");
  }
}

// With reconnecting off, the server dies while the fourth insert waits for
// a row lock, in one statement with the third and fifth: the run ends at
// once, without a parameter file. The rows before the one commit point
// (after the failed second insert) stay, with its log row; nothing after it
// does.
TEST_F(OwnServerRun, ServerKilledDuringTheInsertPhaseKeepsWhatTheLastCommitCovered) {
  locker->exec(
      "START TRANSACTION; INSERT INTO qvs_test.QVS321BCH VALUES "
      "('1001', '2024-03-17', '2024-03-17 10:00:00', 25, 'X', 'X')");
  auto program =
      start(bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12") +
                bookingLine("160324", "100000", "B100", "12") +
                bookingLine("170324", "100000", "B100", "12") + bookingLine("180324", "100000", "B100", "13"),
            optionFileEnvironment(dir.file("mysql-home"), "[zarnik]\nreconnect-timeout=0\n"));
  ASSERT_TRUE(
      db->waitForRow("SELECT 1 FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT INTO QVS321BCH%' "
                     "AND TIME_MS > 500"))
      << program->finish().output;
  server->stop(SIGKILL);
  const ProcessResult result = program->finish();
  const std::string duplicate = "Duplicate entry '1001-2024-03-15 08:15:00-25' for key 'PRIMARY'";
  EXPECT_EQ(result.exitCode, 1);
  const std::string expectedTail =
      "1001,18.03.2024\n" + failedInsert("1001", "150324", "081500", "KST-4711", 1062, duplicate) +
      "Verbindung zum Server verloren (2013), nach 0 s aufgegeben: 3 Buchungen nicht gespeichert\n";
  ASSERT_GE(result.output.size(), expectedTail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - expectedTail.size()), expectedTail) << result.output;
  server->start();
  connect();
  EXPECT_EQ(db->rowsText(kBookingColumns), "1001|2024-03-15 08:15:00\n");
  EXPECT_EQ(db->rowsText(kLogColumns),
            "1001|1062|Duplicate entry \"1001-2024-03-15 08:15:00-25\" for key \"PRIMARY\"\n");
  EXPECT_FALSE(fileExists(parameterFile));
}

TEST(RefusedConnection, EndsTheRunWithTheConnectErrorAndWritesNothing) {
  REQUIRE_TEST_SERVER();
  TempDir dir;
  const struct {
    const char* name;
    std::string host;
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"no server at the socket", "localhost", {{"MYSQL_UNIX_PORT", dir.file("no.sock")}}},
      {"no server at the port", "127.0.0.1", {{"MYSQL_TCP_PORT", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ini = dir.write("ORVANTIS.INI", testConfigFileText(c.host));
    const std::string source = dir.write("ksw.txt", bookingLine("150324", "081500", "B100", "12"));
    const ProcessResult result = runProcess({ZARNIK_BINARY, ini, source, dir.file("wkr.prm")}, c.environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "zarnik: Start.\ndbConnect_Error: 2002\n");
    EXPECT_FALSE(fileExists(dir.file("wkr.prm")));
  }
}

// Faults on the shared server that leave the server itself running.
using SharedServerRun = StandardImportRunTest;

// Another program holds the row that the second booking would insert: the
// insert fails on the server's lock wait timeout, is reported and logged,
// the commit follows and the run goes on with the third booking.
TEST_F(SharedServerRun, ALockWaitTimeoutIsReportedLoggedCommittedAndTheRunGoesOn) {
  TestDatabase holder;
  holder.exec(
      "START TRANSACTION; INSERT INTO qvs_test.QVS321BCH VALUES "
      "('1001', '2024-03-16', '2024-03-16 10:00:00', 25, 'X', 'X')");
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081500", "B100", "12") +
                                                      bookingLine("160324", "100000", "B100", "12") +
                                                      bookingLine("170324", "100000", "B100", "13"));
  const ProcessResult result =
      runProcess({ZARNIK_BINARY, ini, source, parameterFile}, testServerEnvironment());
  holder.exec("ROLLBACK");
  const std::string timeout = "Lock wait timeout exceeded; try restarting transaction";
  EXPECT_EQ(result.exitCode, 0);
  const std::string expectedTail = "1001,17.03.2024\n" +
                                   failedInsert("1001", "160324", "100000", "KST-4711", 1205, timeout) +
                                   "zarnik: Ende.\n";
  ASSERT_GE(result.output.size(), expectedTail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - expectedTail.size()), expectedTail) << result.output;
  EXPECT_EQ(db->rowsText(kBookingColumns), "1001|2024-03-15 08:15:00\n1001|2024-03-17 10:00:00\n");
  EXPECT_EQ(db->rowsText(kLogColumns), "1001|1205|" + timeout + "\n");
}

// The program's connection is killed while it waits to open the parameter
// file, after its inserts, so the final COMMIT finds it gone. With
// reconnecting off the run ends there with exit code 1 and only what the
// commit after the failed insert covered stays. Otherwise it connects
// again, finds the third booking not stored and sends it again.
TEST_F(SharedServerRun, AConnectionKilledBeforeTheFinalCommit) {
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12") +
                                                      bookingLine("150324", "081520", "B100", "12") +
                                                      bookingLine("160324", "100000", "B100", "13"));
  const struct {
    const char* name;
    const char* optionFile;
    int exitCode;
    std::string connectionLines;
    std::string rows;
  } cases[] = {
      {"reconnecting off", "[zarnik]\nreconnect-timeout=0\n", 1,
       "Verbindung zum Server verloren (2006), nach 0 s aufgegeben: 1 Buchungen nicht gespeichert\n",
       "1001|2024-03-15 08:15:00\n"},
      {"reconnecting", "", 0,
       "Verbindung zum Server verloren (2006), wird wieder aufgebaut\n"
       "Verbindung wieder aufgebaut: 0 Buchungen gespeichert, 1 werden erneut gesendet\n",
       "1001|2024-03-15 08:15:00\n1001|2024-03-16 10:00:00\n"},
  };
  const std::string fifo = dir.file("wkr.fifo");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->exec("DELETE FROM qvs_test.QVS321BCH; DELETE FROM QVSYSTEM.Qvs001Log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> environment = testServerEnvironment();
    for (const auto& entry : optionFileEnvironment(dir.file("mysql-home"), c.optionFile)) {
      environment.push_back(entry);
    }
    AsyncProcess program({ZARNIK_BINARY, ini, source, fifo}, environment);
    ASSERT_TRUE(waitUntilBlockedInOpen(program.pid()));
    const auto others = db->query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
        "AND DB = 'qvs_test' AND USER = '" +
        std::string(std::getenv("ZARNIK_TEST_USER")) + "'");
    ASSERT_EQ(others.size(), 1u);
    db->exec("KILL CONNECTION " + others[0][0].value());
    const std::string parameterLines = drainFifo(fifo);
    std::remove(fifo.c_str());
    const ProcessResult result = program.finish();
    EXPECT_EQ(result.exitCode, c.exitCode);
    const std::string expectedTail = "- Code  : Qvs321Bch\nzarnik: Ende.\n" + c.connectionLines;
    ASSERT_GE(result.output.size(), expectedTail.size());
    EXPECT_EQ(result.output.substr(result.output.size() - expectedTail.size()), expectedTail)
        << result.output;
    EXPECT_EQ(parameterLines,
              "QVS_TEST            ,1001    ,15.03.2024\r\n"
              "QVS_TEST            ,1001    ,16.03.2024\r\n");
    EXPECT_EQ(db->rowsText(kBookingColumns), c.rows);
    EXPECT_EQ(db->rowsText("SELECT LogPnr, LogSErr FROM QVSYSTEM.Qvs001Log"), "1001|1062\n");
  }
}

}  // namespace

namespace {

// Files the program cannot use. The program runs as an unprivileged user
// (the tests may run as root, for whom permissions do not apply) and
// reaches the server over loopback TCP.
TEST_F(SharedServerRun, FilesThatCannotBeUsedEndTheRunWithTheirMessage) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ini = dir.write("ORVANTIS.INI", testConfigFileText("127.0.0.1"));
  ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  const std::string readOnlyFolder = dir.file("ro");
  ASSERT_EQ(mkdir(readOnlyFolder.c_str(), 0555), 0);
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12") +
                                                      bookingLine("150324", "081520", "B100", "12") +
                                                      bookingLine("160324", "100000", "B100", "13"));
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string unreadable = dir.write("unreadable.txt", bookingLine("150324", "081510", "B100", "12"));
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);

  {
    SCOPED_TRACE("source file unreadable");
    AsyncProcess program({ZARNIK_BINARY, ini, unreadable, parameterFile}, testServerEnvironment(), true);
    const ProcessResult result = program.finish();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "zarnik: Start.\nFehler beim \xF6"
              "ffnen der Datei: " +
                  unreadable);
    EXPECT_FALSE(fileExists(parameterFile));
  }
  {
    SCOPED_TRACE("parameter file in a read-only folder");
    const std::string blocked = readOnlyFolder + "/wkr.prm";
    AsyncProcess program({ZARNIK_BINARY, ini, source, blocked}, testServerEnvironment(), true);
    const ProcessResult result = program.finish();
    EXPECT_EQ(result.exitCode, 1);
    const std::string tail = "- Code  : Qvs321Bch\nFehler beim oeffnen der Datei: " + blocked + "\n";
    ASSERT_GE(result.output.size(), tail.size());
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail) << result.output;
    // The commit after the failed insert covers the first row and the log
    // row; the third row came after it and is not committed.
    EXPECT_EQ(db->rowsText(kBookingColumns), "1001|2024-03-15 08:15:00\n");
    EXPECT_EQ(db->rowsText("SELECT LogPnr, LogSErr FROM QVSYSTEM.Qvs001Log"), "1001|1062\n");
    EXPECT_FALSE(fileExists(blocked));
  }
}

}  // namespace

namespace {

// Every way a run ends closes its session, so that the server counts no
// aborted client and its error log stays free of broken connections:
// the end of a run, an early stop after connecting, a statement too long
// for its buffer, and zarnik-check.
TEST_F(SharedServerRun, EveryWayOutClosesTheSession) {
  const std::string duplicateMinute =
      bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12");
  const struct {
    const char* name;
    std::string fixtureSql;
    std::vector<std::string> arguments;  // after the configuration file
    int exitCode;
  } cases[] = {
      {"a whole run with a failed insert", "", {dir.write("a.txt", duplicateMinute), parameterFile}, 0},
      {"a source file that cannot be opened", "", {dir.file("missing.txt"), parameterFile}, 1},
      // The error text and the argument make the failed insert's log row
      // too long for its statement.
      {"a log statement too long",
       "UPDATE QVSYSTEM.Qvs102Whl SET FtxDok = REPEAT('\\\\', 256)",
       {dir.write("b.txt", duplicateMinute), parameterFile, std::string(200, 'D')},
       1},
  };
  const auto abortedClients = [&] {
    return db->rowsText(
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
        "WHERE VARIABLE_NAME = 'ABORTED_CLIENTS'");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fixtureSql.empty()) db->exec(c.fixtureSql);
    const std::string before = abortedClients();
    std::vector<std::string> arguments = {ZARNIK_BINARY, ini};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(runProcess(arguments, testServerEnvironment()).exitCode, c.exitCode);
    db->waitUntilAlone();
    EXPECT_EQ(abortedClients(), before);
  }
  const std::string before = abortedClients();
  // The runs above stored these bookings: nothing is left to import.
  EXPECT_EQ(
      runProcess({ZARNIK_CHECK_BINARY, ini, dir.write("c.txt", duplicateMinute)}, testServerEnvironment())
          .exitCode,
      5);
  db->waitUntilAlone();
  EXPECT_EQ(abortedClients(), before);
}

}  // namespace
