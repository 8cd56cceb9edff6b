// zarnik on servers set up the way real installations are. Each setting
// here is legal, none is the server's default, and none is one that zarnik
// may ask a customer to change: a run under it must do exactly what the
// same run does on a server with the defaults. Every case runs one file
// whose bookings go every way a booking can go (stored, stored without a
// personnel number or cost centre, failed as a duplicate of a row already
// there or of the same file, texts with quotes, backslashes and bytes above
// 0x7F) as an account with the rights of sql/grants.sql alone, and compares
// the exit code, the console, the parameter file, the booking rows and the
// log rows with those of the run on the defaults.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/run_effects.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

constexpr char kAccount[] = "'zarnik_least'@'localhost'";
constexpr char kPassword[] = "Kst-2026";

// Badges and workstations besides the standard fixture's: a badge and a
// cost centre with a quote and a backslash, a cost centre with a latin1
// umlaut.
std::string settingsFixtureSql() {
  return standardFixtureSql() +
         "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('O''B\\\\1', '2020-01-01', NULL, 0, '2001', 'L1', 'M1');"
         "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('14', 0, 'K''S\\\\T'), ('17', 0, 'Kst M\xfcller');";
}

std::string twoDigits(int value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// Forty days of bookings from 1 March 2024. Every day: B100 at three
// workstations, B200 and O'B\1 at one each. Now and then: the same minute
// of B100 twice (the second fails as a duplicate), an unknown badge, a
// deleted assignment, an unknown workstation.
std::string settingsSource() {
  std::string source;
  for (int day = 0; day < 40; ++day) {
    const int dayOfMonth = day < 31 ? day + 1 : day - 30;
    const std::string date = twoDigits(dayOfMonth) + (day < 31 ? "03" : "04") + "24";
    source += bookingLine(date, "071500", "B100", "12");
    if (day % 10 == 4) source += bookingLine(date, "071530", "B100", "12");
    source += bookingLine(date, "080000", "B200", "17");
    source += bookingLine(date, "090000", "O'B\\1", "14");
    if (day % 5 == 2) source += bookingLine(date, "100000", "B999", "12");
    if (day % 7 == 3) source += bookingLine(date, "110000", "B300", "13");
    source += bookingLine(date, "123000", "B100", "13");
    if (day % 6 == 1) source += bookingLine(date, "150000", "B200", "99");
    source += bookingLine(date, "164500", "B100", "14");
  }
  return source;
}

// Rows of the file's bookings that are in the table before the run: their
// inserts fail as duplicates.
const char kRowsBefore[] =
    "INSERT INTO qvs_test.QVS321BCH VALUES "
    "('1001', '2024-03-03', '2024-03-03 12:30:00', 25, 'KSW', 'X'),"
    "('1001', '2024-03-17', '2024-03-17 12:30:00', 25, 'KSW', 'X'),"
    "('1002', '2024-04-05', '2024-04-05 08:00:00', 25, 'KSW', 'X')";

// Runs statements as the server's root, who alone may create accounts and
// change global settings.
void asRoot(const std::string& socket, const std::string& statements) {
  MYSQL* connection = mysql_init(nullptr);
  if (mysql_real_connect(connection, "localhost", "root", nullptr, nullptr, 0, socket.c_str(),
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "root connection failed: " << mysql_error(connection);
  } else if (mysql_query(connection, statements.c_str()) != 0) {
    ADD_FAILURE() << "as root: " << mysql_error(connection) << "\n" << statements;
  } else {
    do {
      if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
    } while (mysql_next_result(connection) == 0);
    if (mysql_errno(connection) != 0) ADD_FAILURE() << "as root: " << mysql_error(connection);
  }
  mysql_close(connection);
}

// One server setting: what root sets before the run and sets back after
// it, and what the test's own connection does to the tables before the run
// and after it (before the rows are read).
struct Setting {
  const char* name = "";
  std::string set = {};
  std::string reset = {};
  std::string beforeRun = {};
  std::string afterRun = {};
};

// A server of the test's own with a binary log, an account with the rights
// of grants.sql alone, and the effects of the file's run on the server's
// defaults.
class ServerSettings : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    server = std::make_unique<OwnServer>(serverDir.path(), 2,
                                         std::vector<std::string>{"--log-bin=binlog", "--server-id=1"});
    server->useForTestConnections();
    db = std::make_unique<TestDatabase>();
    db->resetSchema();
    asRoot(server->socket(), std::string("CREATE USER ") + kAccount + " IDENTIFIED BY '" + kPassword + "'");
    // The rights of grants.sql for the test's tenant database and account.
    std::string grants = readFileBytes(ZARNIK_SOURCE_DIR "/sql/grants.sql");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"@TENANT_DATABASE@", kTestTenantDatabase},
          {"@IMPORT_USER@", kAccount}}) {
      for (std::size_t at; (at = grants.find(from)) != std::string::npos;)
        grants.replace(at, from.size(), to);
    }
    asRoot(server->socket(), grants);
    ini = dir.write("ORVANTIS.INI",
                    configFileText("localhost", kTestTenantDatabase, "zarnik_least", kPassword));
    source = dir.write("ksw.txt", settingsSource());
    parameterFile = dir.file("wkr.prm");
    defaults = run({"the defaults"});
    // The file goes every way it should, or the comparisons show little.
    EXPECT_EQ(defaults.exitCode, 0) << defaults.console;
    for (const char* expected : {"(1062)", "1001|2024-03-01|2024-03-01 07:15:00|25|KSW|KST-4711",
                                 "2001|2024-03-01|2024-03-01 09:00:00|25|KSW|K'S\\T",
                                 "1002|2024-03-01|2024-03-01 08:00:00|25|KSW|Kst M\xfcller"}) {
      EXPECT_NE((defaults.console + defaults.bookingRows).find(expected), std::string::npos) << expected;
    }
  }

  // The effects of the file's run under setting; beforeStart, when given,
  // runs once the tables are set up, and whileRunning beside the program.
  RunEffects run(const Setting& setting, const std::function<void()>& beforeStart = {},
                 const std::function<void()>& whileRunning = {}) {
    db->exec(
        "DELETE FROM qvs_test.QVS321BCH; DELETE FROM qvs_test.O1003KSTSTELLE; "
        "DELETE FROM QVSYSTEM.Qvs001Log; DELETE FROM QVSYSTEM.Qvs301Asw; "
        "DELETE FROM QVSYSTEM.Qvs112Mnd; DELETE FROM QVSYSTEM.Qvs102Whl");
    db->exec(settingsFixtureSql());
    db->exec(kRowsBefore);
    if (!setting.beforeRun.empty()) db->exec(setting.beforeRun);
    if (!setting.set.empty()) asRoot(server->socket(), setting.set);
    std::remove(parameterFile.c_str());
    if (beforeStart) beforeStart();
    const std::vector<std::string> arguments = {ZARNIK_BINARY, ini, source, parameterFile};
    ProcessResult result;
    if (whileRunning) {
      AsyncProcess program(arguments, server->environment());
      whileRunning();
      result = program.finish();
    } else {
      result = runProcess(arguments, server->environment());
    }
    db->waitUntilAlone();
    if (!setting.reset.empty()) asRoot(server->socket(), setting.reset);
    if (!setting.afterRun.empty()) db->exec(setting.afterRun);
    EXPECT_EQ(connectionLines(result.output), "") << setting.name;
    return runEffects(result, parameterFile, *db);
  }

  void expectAsOnTheDefaults(const std::vector<Setting>& settings) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(setting.name);
      expectSameEffects(run(setting), defaults);
    }
  }

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;
  std::string ini;
  std::string source;
  std::string parameterFile;
  RunEffects defaults;
};

TEST_F(ServerSettings, EverySqlModeGivesTheEffectsOfTheDefault) {
  const char kReset[] = "SET GLOBAL sql_mode = DEFAULT";
  expectAsOnTheDefaults({
      {"not strict", "SET GLOBAL sql_mode = ''", kReset},
      {"NO_BACKSLASH_ESCAPES", "SET GLOBAL sql_mode = 'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'", kReset},
      {"NO_BACKSLASH_ESCAPES, not strict", "SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES'", kReset},
      {"ANSI_QUOTES", "SET GLOBAL sql_mode = 'STRICT_TRANS_TABLES,ANSI_QUOTES'", kReset},
      {"ANSI", "SET GLOBAL sql_mode = 'ANSI'", kReset},
      {"PAD_CHAR_TO_FULL_LENGTH", "SET GLOBAL sql_mode = 'STRICT_ALL_TABLES,PAD_CHAR_TO_FULL_LENGTH'",
       kReset},
      {"TRADITIONAL", "SET GLOBAL sql_mode = 'TRADITIONAL'", kReset},
      {"ORACLE", "SET GLOBAL sql_mode = 'ORACLE'", kReset},
  });
}

TEST_F(ServerSettings, SessionDefaultsOfTheServerGiveTheEffectsOfTheDefault) {
  expectAsOnTheDefaults({
      {"autocommit off by init_connect", "SET GLOBAL init_connect = 'SET autocommit = 0'",
       "SET GLOBAL init_connect = ''"},
      {"autocommit on by init_connect", "SET GLOBAL init_connect = 'SET autocommit = 1'",
       "SET GLOBAL init_connect = ''"},
      {"SERIALIZABLE", "SET GLOBAL TRANSACTION ISOLATION LEVEL SERIALIZABLE",
       "SET GLOBAL TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {"READ UNCOMMITTED", "SET GLOBAL TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
       "SET GLOBAL TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {"max_statement_time", "SET GLOBAL max_statement_time = 30", "SET GLOBAL max_statement_time = 0"},
      {"net timeouts of a second", "SET GLOBAL net_read_timeout = 1, GLOBAL net_write_timeout = 1",
       "SET GLOBAL net_read_timeout = DEFAULT, GLOBAL net_write_timeout = DEFAULT"},
      {"character_set_server utf8mb4",
       "SET GLOBAL character_set_server = utf8mb4, GLOBAL collation_server = utf8mb4_general_ci",
       "SET GLOBAL character_set_server = DEFAULT, GLOBAL collation_server = DEFAULT"},
      {"character_set_server latin1",
       "SET GLOBAL character_set_server = latin1, GLOBAL collation_server = latin1_swedish_ci",
       "SET GLOBAL character_set_server = DEFAULT, GLOBAL collation_server = DEFAULT"},
      {"lock wait timeout of a second", "SET GLOBAL innodb_lock_wait_timeout = 1",
       "SET GLOBAL innodb_lock_wait_timeout = 2"},
  });
}

TEST_F(ServerSettings, EveryBinaryLogFormatGivesTheEffectsOfTheDefault) {
  const char kReset[] = "SET GLOBAL binlog_format = DEFAULT, GLOBAL sync_binlog = DEFAULT";
  expectAsOnTheDefaults({
      {"ROW", "SET GLOBAL binlog_format = 'ROW', GLOBAL sync_binlog = 1", kReset},
      {"STATEMENT", "SET GLOBAL binlog_format = 'STATEMENT', GLOBAL sync_binlog = 1", kReset},
      {"MIXED", "SET GLOBAL binlog_format = 'MIXED', GLOBAL sync_binlog = 1", kReset},
  });
}

// The booking table as a customer's may differ from sql/tenant.sql; the
// table is put back into the file's shape before its rows are read.
TEST_F(ServerSettings, ABookingTableOfAnotherShapeGivesTheEffectsOfTheDefault) {
  expectAsOnTheDefaults({
      {"an extra column with a default", "", "",
       "ALTER TABLE qvs_test.QVS321BCH ADD COLUMN BchExtra INT NOT NULL DEFAULT 7",
       "ALTER TABLE qvs_test.QVS321BCH DROP COLUMN BchExtra"},
      {"the columns in another order", "", "",
       "ALTER TABLE qvs_test.QVS321BCH MODIFY BchKst VARCHAR(30) NOT NULL FIRST, "
       "MODIFY BchPnr VARCHAR(8) NOT NULL AFTER BchFcd",
       "ALTER TABLE qvs_test.QVS321BCH MODIFY BchPnr VARCHAR(8) NOT NULL FIRST, "
       "MODIFY BchKst VARCHAR(30) NOT NULL AFTER BchFcd"},
  });
}

// An administrator's backup takes the global read lock while the run
// reads; the run waits for it and then does what it would have done.
TEST_F(ServerSettings, AGlobalReadLockHeldAWhileGivesTheEffectsOfTheDefault) {
  auto locker = std::make_unique<TestDatabase>();
  const RunEffects locked = run(
      {"a global read lock"}, [&] { locker->exec("FLUSH TABLES WITH READ LOCK"); },
      [&] {
        const bool waiting = db->waitForRow(
            "SELECT 1 FROM information_schema.PROCESSLIST WHERE USER = 'zarnik_least' AND STATE LIKE "
            "'Waiting for %lock%'");
        locker.reset();  // its session ends, and its lock with it
        EXPECT_TRUE(waiting) << "the run never waited for the lock";
      });
  expectSameEffects(locked, defaults);
}

}  // namespace
