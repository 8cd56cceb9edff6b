// A server that undoes the whole open transaction rather than the statement
// that failed: a deadlock whose victim the program is, and a lock wait
// timeout on a server that rolls back on timeout. Another connection makes
// the conflict at a known point of the run, so each case happens every
// time; the program must send the undone transaction again, and every
// booking must land exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/lock_waits.h"
#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

const char kBookingRows[] = "SELECT BchPnr, BchUhr FROM qvs_test.QVS321BCH ORDER BY BchPnr";

// Persons 5001 to 5006, one booking each on one day: a run sends their six
// inserts as one batch, in this order.
std::string personsFixtureSql() {
  std::string sql = standardFixtureSql() + "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ";
  for (int person = 5001; person <= 5006; ++person) {
    sql += std::string(person == 5001 ? "" : ",") + "('B" + std::to_string(person) +
           "', '2020-01-01', NULL, 0, '" + std::to_string(person) + "', 'L1', 'M1')";
  }
  // Rows for a competing transaction to change, which makes it the heavier
  // of two in a deadlock, so that the server picks the program as victim.
  return sql +
         ";CREATE TABLE qvs_test.BALLAST (Id INT PRIMARY KEY, N INT) ENGINE=InnoDB;"
         "INSERT INTO qvs_test.BALLAST SELECT seq, 0 FROM seq_1_to_3000;";
}

std::string personsSource() {
  std::string source;
  for (int person = 5001; person <= 5006; ++person) {
    source += bookingLine("150324", "080000", "B" + std::to_string(person), "12");
  }
  return source;
}

// The row of person's booking, as the program inserts it.
std::string bookingRow(int person) {
  return "INSERT INTO qvs_test.QVS321BCH VALUES ('" + std::to_string(person) +
         "', '2024-03-15', '2024-03-15 08:00:00', 25, 'X', 'X')";
}

// What a run on personsSource() prints up to its inserts.
const std::string kReadAndSorted =
    "zarnik: Start.\n"
    "[1]: <150324>, <080000>, <B5001>, <12> eingelesen.\n"
    "Personalnummer: <5001>\n"
    "Kostenstelle: <KST-4711>\n"
    "[2]: <150324>, <080000>, <B5002>, <12> eingelesen.\n"
    "Personalnummer: <5002>\n"
    "Kostenstelle: <KST-4711>\n"
    "[3]: <150324>, <080000>, <B5003>, <12> eingelesen.\n"
    "Personalnummer: <5003>\n"
    "Kostenstelle: <KST-4711>\n"
    "[4]: <150324>, <080000>, <B5004>, <12> eingelesen.\n"
    "Personalnummer: <5004>\n"
    "Kostenstelle: <KST-4711>\n"
    "[5]: <150324>, <080000>, <B5005>, <12> eingelesen.\n"
    "Personalnummer: <5005>\n"
    "Kostenstelle: <KST-4711>\n"
    "[6]: <150324>, <080000>, <B5006>, <12> eingelesen.\n"
    "Personalnummer: <5006>\n"
    "Kostenstelle: <KST-4711>\n"
    "Sortierte Liste:\n"
    "5001,15.03.2024\n"
    "5002,15.03.2024\n"
    "5003,15.03.2024\n"
    "5004,15.03.2024\n"
    "5005,15.03.2024\n"
    "5006,15.03.2024\n";

const std::string kAllRows =
    "5001|2024-03-15 08:00:00\n5002|2024-03-15 08:00:00\n5003|2024-03-15 08:00:00\n"
    "5004|2024-03-15 08:00:00\n5005|2024-03-15 08:00:00\n5006|2024-03-15 08:00:00\n";

const std::string kAllParameterLines =
    "QVS_TEST            ,5001    ,15.03.2024\r\n"
    "QVS_TEST            ,5002    ,15.03.2024\r\n"
    "QVS_TEST            ,5003    ,15.03.2024\r\n"
    "QVS_TEST            ,5004    ,15.03.2024\r\n"
    "QVS_TEST            ,5005    ,15.03.2024\r\n"
    "QVS_TEST            ,5006    ,15.03.2024\r\n";

// A run against a server of the test's own with the test's server options,
// and a competing connection.
class UndoneTransaction : public testing::Test {
 protected:
  void startServer(int lockWaitTimeoutSeconds, std::vector<std::string> options = {}) {
    server = std::make_unique<OwnServer>(serverDir.path(), lockWaitTimeoutSeconds, std::move(options));
    server->useForTestConnections();
    db = std::make_unique<TestDatabase>();
    db->resetSchema();
    db->exec(personsFixtureSql());
    competitor = std::make_unique<TestDatabase>();
    ini = dir.write("ORVANTIS.INI", testConfigFileText());
    parameterFile = dir.file("wkr.prm");
  }

  std::unique_ptr<AsyncProcess> start(const char* program = ZARNIK_BINARY) {
    return std::make_unique<AsyncProcess>(
        std::vector<std::string>{program, ini, dir.write("ksw.txt", personsSource()), parameterFile},
        server->environment());
  }

  // Makes a competitor heavy, changing the ballast rows of ballastRange,
  // and lets it hold person's row.
  static void holdRow(TestDatabase& holder, int person, const std::string& ballastRange = "TRUE") {
    holder.exec("START TRANSACTION; UPDATE qvs_test.BALLAST SET N = N + 1 WHERE " + ballastRange + "; " +
                bookingRow(person));
  }

  void SetUp() override { REQUIRE_TEST_SERVER(); }

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;          // set-up, watching and read-back
  std::unique_ptr<TestDatabase> competitor;  // the other side of the conflict
  std::string ini;
  std::string parameterFile;
  std::vector<std::string> waits;  // the transactions seen waiting
};

// The competitor holds 5004's row; once the program waits for it, behind the
// rows of 5001 to 5003 it has inserted, the competitor asks for 5002's row.
// The server breaks the deadlock by undoing the program's transaction. The
// program sends the transaction again and lands every booking, in the
// batched flow and in the one-by-one flow alike. The line counts the
// bookings of the statements that had succeeded: zarnik sends the six as
// one statement, which the undo struck, the one-by-one flow one each.
TEST_F(UndoneTransaction, ADeadlockVictimSendsItsTransactionAgain) {
  startServer(60);
  const struct {
    const char* program;
    const char* undone;
  } cases[] = {{ZARNIK_BINARY, "0"}, {ZARNIK_ONE_BY_ONE_BINARY, "3"}};
  for (const auto& [program, undone] : cases) {
    SCOPED_TRACE(program);
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    std::remove(parameterFile.c_str());
    holdRow(*competitor, 5004);
    auto run = start(program);
    ASSERT_TRUE(waitForNewWaitOn(*db, 5004, waits));
    competitor->exec(bookingRow(5002));  // the deadlock: returns once the program is undone
    competitor->exec("ROLLBACK");
    const ProcessResult result = run->finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, kReadAndSorted +
                                 "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: " + undone +
                                 " Buchungen\nzarnik: Ende.\n");
    EXPECT_EQ(db->rowsText(kBookingRows), kAllRows);
    EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log"), "0\n");
    EXPECT_EQ(readFileBytes(parameterFile), kAllParameterLines);
  }
}

// The transaction sent again meets a second competitor, which holds 5005:
// a second deadlock, on 5003 this time, and a third try that lands. Each
// undo strikes the one statement of the six bookings.
TEST_F(UndoneTransaction, ATransactionSentAgainCanBeUndoneAgain) {
  startServer(60);
  TestDatabase second;
  holdRow(*competitor, 5004, "Id <= 1400");
  holdRow(second, 5005, "Id > 1600");
  auto run = start();
  ASSERT_TRUE(waitForNewWaitOn(*db, 5004, waits));
  competitor->exec(bookingRow(5002));
  competitor->exec("ROLLBACK");
  // The second try inserts 5001 to 5004 and waits for 5005.
  ASSERT_TRUE(waitForNewWaitOn(*db, 5005, waits));
  second.exec(bookingRow(5003));
  second.exec("ROLLBACK");
  const ProcessResult result = run->finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kReadAndSorted +
                               "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 0 Buchungen\n"
                               "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 0 Buchungen\n"
                               "zarnik: Ende.\n");
  EXPECT_EQ(db->rowsText(kBookingRows), kAllRows);
  EXPECT_EQ(readFileBytes(parameterFile), kAllParameterLines);
}

// The insert of 5004 fails as a duplicate, and the deadlock strikes while
// its log row waits to be written: the competitor has locked the log table's
// end and then asks for 5002's row. The report is printed once; its log row
// is written again with the bookings before it, and the run goes on.
TEST_F(UndoneTransaction, AnUndoneLogRowIsWrittenAgainButNotPrintedAgain) {
  startServer(60);
  db->exec(
      "INSERT INTO qvs_test.QVS321BCH VALUES ('5004', '2024-03-15', '2024-03-15 08:00:00', 25, 'A', 'A')");
  competitor->exec(
      "START TRANSACTION; UPDATE qvs_test.BALLAST SET N = N + 1; "
      "SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log FOR UPDATE");
  auto run = start();
  ASSERT_TRUE(waitForNewWait(*db, "LOWER(l.lock_table) LIKE '%qvs001log%'", waits));
  competitor->exec(bookingRow(5002));
  competitor->exec("ROLLBACK");
  const ProcessResult result = run->finish();
  EXPECT_EQ(result.exitCode, 0);
  const std::string duplicate = "Duplicate entry '5004-2024-03-15 08:00:00-25' for key 'PRIMARY'";
  EXPECT_EQ(result.output, kReadAndSorted +
                               failedInsert("5004", "150324", "080000", "KST-4711", 1062, duplicate) +

                               "Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 3 Buchungen\n"
                               "zarnik: Ende.\n");
  EXPECT_EQ(db->rowsText(kBookingRows), kAllRows);
  EXPECT_EQ(db->rowsText("SELECT LogPnr, LogSErr, LogSTxt FROM QVSYSTEM.Qvs001Log"),
            "5004|1062|Duplicate entry \"5004-2024-03-15 08:00:00-25\" for key \"PRIMARY\"\n");
  EXPECT_EQ(readFileBytes(parameterFile), kAllParameterLines);
}

// A server that rolls back on a lock wait timeout: the timeout undoes the
// transaction, and the program sends it again once the competitor has let
// the row go. How many tries that takes depends on when the competitor lets
// go; each shows as one line.
TEST_F(UndoneTransaction, ATimeoutThatUndoesTheTransactionIsSentAgain) {
  startServer(1, {"--innodb-rollback-on-timeout=ON"});
  holdRow(*competitor, 5004);
  auto run = start();
  ASSERT_TRUE(run->waitForOutput("wird wiederholt"));
  competitor->exec("ROLLBACK");
  const ProcessResult result = run->finish();
  EXPECT_EQ(result.exitCode, 0);
  const std::string retry = "Transaktion vom Server zurueckgesetzt (1205), wird wiederholt: 0 Buchungen\n";
  std::string output = result.output;
  int retries = 0;
  for (std::size_t at; (at = output.find(retry)) != std::string::npos; ++retries)
    output.erase(at, retry.size());
  EXPECT_GE(retries, 1);
  EXPECT_EQ(output, kReadAndSorted + "zarnik: Ende.\n") << result.output;
  EXPECT_EQ(db->rowsText(kBookingRows), kAllRows);
  EXPECT_EQ(readFileBytes(parameterFile), kAllParameterLines);
}

// A lock wait timeout on a server that does not roll back on timeout
// undoes the one statement. zarnik's statement of the six bookings waits the
// whole timeout for 5004; their single statements then go with the
// session's timeout set to one second, so that 5004 fails with the same
// error as in the one-by-one flow without a second full wait, and the
// session's own timeout is back before the failure's log row is written.
// Both flows report 5004 alike and land the others.
TEST_F(UndoneTransaction, ALockWaitTimeoutThatUndoesOnlyTheStatementIsReportedOnce) {
  startServer(3, {"--performance-schema=ON", "--performance-schema-consumer-events-statements-current=ON",
                  "--performance-schema-consumer-events-statements-history-long=ON",
                  "--performance-schema-events-statements-history-long-size=1000"});
  for (const char* program : {ZARNIK_BINARY, ZARNIK_ONE_BY_ONE_BINARY}) {
    SCOPED_TRACE(program);
    db->exec("DELETE FROM qvs_test.QVS321BCH; DELETE FROM QVSYSTEM.Qvs001Log");
    db->exec("TRUNCATE TABLE performance_schema.events_statements_history_long");
    std::remove(parameterFile.c_str());
    holdRow(*competitor, 5004);
    const ProcessResult result = start(program)->finish();
    competitor->exec("ROLLBACK");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, kReadAndSorted +
                                 failedInsert("5004", "150324", "080000", "KST-4711", 1205,
                                              "Lock wait timeout exceeded; try restarting transaction") +
                                 "zarnik: Ende.\n");
    EXPECT_EQ(db->rowsText(kBookingRows),
              "5001|2024-03-15 08:00:00\n5002|2024-03-15 08:00:00\n"
              "5003|2024-03-15 08:00:00\n5005|2024-03-15 08:00:00\n"
              "5006|2024-03-15 08:00:00\n");
    EXPECT_EQ(db->rowsText("SELECT LogPnr, LogSErr FROM QVSYSTEM.Qvs001Log"), "5004|1205\n");
    EXPECT_EQ(readFileBytes(parameterFile), kAllParameterLines);
  }
  // zarnik's statements around the failure, in the order it sent them.
  db->exec(
      "DELETE FROM qvs_test.QVS321BCH; TRUNCATE TABLE performance_schema.events_statements_history_long");
  holdRow(*competitor, 5004);
  start()->finish();
  competitor->exec("ROLLBACK");
  // An array of rows shows as its command, without text.
  std::string sent;
  for (const DbRowTexts& row : db->query(
           "SELECT MYSQL_ERRNO, SQL_TEXT, EVENT_NAME FROM performance_schema.events_statements_history_long "
           "WHERE SQL_TEXT LIKE 'SET SESSION innodb_lock_wait_timeout%' OR SQL_TEXT LIKE 'INSERT INTO "
           "QVS321BCH%' OR SQL_TEXT LIKE 'INSERT INTO QvSystem.Qvs001Log%' "
           "OR EVENT_NAME = 'statement/com/Bulk_execute' ORDER BY THREAD_ID, EVENT_ID")) {
    const std::string text = row[1].value_or("");
    const bool many = text.find("),(") != std::string::npos;
    const std::size_t person = text.find("'500");
    sent += row[0].value_or("") + " " +
            (row[2].value_or("") == "statement/com/Bulk_execute" ? std::string("array")
             : text.rfind("SET", 0) == 0                         ? text
             : text.rfind("INSERT INTO QvSystem", 0) == 0        ? std::string("log row")
             : many                                              ? "rows from " + text.substr(person + 1, 4)
                                                                 : "single " + text.substr(person + 1, 4)) +
            "\n";
  }
  EXPECT_EQ(sent,
            "1205 array\n"
            "0 SET SESSION innodb_lock_wait_timeout = 1\n"
            "0 single 5001\n0 single 5002\n0 single 5003\n1205 single 5004\n"
            "0 SET SESSION innodb_lock_wait_timeout = 3\n"
            "0 log row\n"
            "0 array\n");
}

// The competitor never lets go: after five tries the program gives up with
// exit code 1 and no parameter file. What the commit after the failed
// insert of 5002 stored stays: 5001 and the log row.
TEST_F(UndoneTransaction, AfterFiveTriesTheRunGivesUp) {
  startServer(1, {"--innodb-rollback-on-timeout=ON"});
  db->exec(
      "INSERT INTO qvs_test.QVS321BCH VALUES ('5002', '2024-03-15', '2024-03-15 08:00:00', 25, 'A', 'A')");
  holdRow(*competitor, 5004);
  const ProcessResult result = start()->finish();
  competitor->exec("ROLLBACK");
  EXPECT_EQ(result.exitCode, 1);
  const std::string duplicate = "Duplicate entry '5002-2024-03-15 08:00:00-25' for key 'PRIMARY'";
  // The timeout strikes the statement of 5003 to 5006: no booking after the
  // commit had landed.
  const std::string retry = "Transaktion vom Server zurueckgesetzt (1205), wird wiederholt: 0 Buchungen\n";
  EXPECT_EQ(result.output, kReadAndSorted +
                               failedInsert("5002", "150324", "080000", "KST-4711", 1062, duplicate) + retry +
                               retry + retry + retry +
                               "Transaktion vom Server zurueckgesetzt (1205), nach 5 Versuchen aufgegeben: "
                               "4 Buchungen nicht gespeichert\n");
  EXPECT_EQ(db->rowsText(kBookingRows), "5001|2024-03-15 08:00:00\n5002|2024-03-15 08:00:00\n");
  EXPECT_EQ(db->rowsText("SELECT LogPnr, LogSErr FROM QVSYSTEM.Qvs001Log"), "5002|1062\n");
  EXPECT_FALSE(fileExists(parameterFile));
}

}  // namespace
