/*
 * Sets up a server of the test's own and imports one booking file on it under server settings, so
 * that tests can compare each run's visible effects with a run on the defaults. SetUpServer starts
 * the server, creates the account from sql/grants.sql, writes the configuration and the booking
 * file, and makes the defaults run. run then refills the tables with the same rows before each run
 * and applies a setting's statements around it. It reads the effects after the setting is taken
 * back. waitForStatement lets an intervention find a statement of the account in the process list
 * while the program runs.
 */
#include "tests/support/settings_run.h"

#include <cstdio>

#include "tests/support/async_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"

namespace {

constexpr char kPassword[] = "Kst-2026";

// Badges and workstations besides the standard fixture's: a badge and a
// cost centre with a quote and a backslash, a cost centre with a latin1
// umlaut.
std::string settingsFixtureSql() {
  // The doubled quote and the four backslashes of the C++ literal reach the server as '' and \\,
  // which SQL reads as one quote and one backslash: the badge O'B\1 and the cost centre K'S\T.
  return standardFixtureSql() +
         "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('O''B\\\\1', '2020-01-01', NULL, 0, '2001', 'L1', 'M1');"
         "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('14', 0, 'K''S\\\\T'), ('17', 0, 'Kst M\xfcller');";
}

std::string twoDigits(int value) {
  char text[3];
  // value % 100 keeps the number to two digits for the three-byte buffer: 7 gives "07".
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
    // Days 0 to 30 are 1 to 31 March and days 31 to 39 are 1 to 9 April. The date is day, month,
    // year: day 33 gives "030424".
    const int dayOfMonth = day < 31 ? day + 1 : day - 30;
    const std::string date = twoDigits(dayOfMonth) + (day < 31 ? "03" : "04") + "24";
    source += bookingLine(date, "071500", "B100", "12");
    // The conditions hit the same days on every run: day % 10 == 4 is days 4, 14, 24 and 34.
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

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void SettingsRun::SetUpServer(std::vector<std::string> serverOptions) {
  REQUIRE_TEST_SERVER();
  // The binary log options go in front, and a test's own options follow them.
  serverOptions.insert(serverOptions.begin(), {"--log-bin=binlog", "--server-id=1"});
  server = std::make_unique<OwnServer>(serverDir.path(), 2, serverOptions);
  server->useForTestConnections();
  db = std::make_unique<TestDatabase>();
  db->resetSchema();
  // Root creates the account and grants it the rights of grants.sql, with the placeholders filled
  // for the test tenant database and this account.
  asServerRoot(server->socket(),
               std::string("CREATE USER ") + kSettingsAccount + " IDENTIFIED BY '" + kPassword + "'");
  std::string grants = readFileBytes(ZARNIK_SOURCE_DIR "/sql/grants.sql");
  replaceAll(grants, "@TENANT_DATABASE@", kTestTenantDatabase);
  replaceAll(grants, "@IMPORT_USER@", kSettingsAccount);
  asServerRoot(server->socket(), grants);
  ini = dir.write("ORVANTIS.INI", configFileText("localhost", kTestTenantDatabase, kSettingsUser, kPassword));
  source = dir.write("ksw.txt", settingsSource());
  parameterFile = dir.file("wkr.prm");
  // An empty Setting named only "the defaults". Its effects are what every later comparison uses.
  defaults = run({"the defaults"});
  // The file goes every way it should, or the comparisons show little.
  EXPECT_EQ(defaults.exitCode, 0) << defaults.console;
  // (1062) is the server's duplicate-entry error in the console. The rows show a stored booking,
  // the quote and backslash cost centre and the latin1 one.
  for (const char* expected : {"(1062)", "1001|2024-03-01|2024-03-01 07:15:00|25|KSW|KST-4711",
                               "2001|2024-03-01|2024-03-01 09:00:00|25|KSW|K'S\\T",
                               "1002|2024-03-01|2024-03-01 08:00:00|25|KSW|Kst M\xfcller"}) {
    EXPECT_NE((defaults.console + defaults.bookingRows).find(expected), std::string::npos) << expected;
  }
}

RunEffects SettingsRun::run(const Setting& setting, const Intervention& intervention,
                            const std::string& optionFile) {
  // Every table the fixture fills is emptied and filled again, so each run starts from the same
  // rows whatever an earlier run or setting left.
  db->exec(
      "DELETE FROM qvs_test.QVS321BCH; DELETE FROM qvs_test.O1003KSTSTELLE; "
      "DELETE FROM QVSYSTEM.Qvs001Log; DELETE FROM QVSYSTEM.Qvs301Asw; "
      "DELETE FROM QVSYSTEM.Qvs112Mnd; DELETE FROM QVSYSTEM.Qvs102Whl");
  db->exec(settingsFixtureSql());
  db->exec(kRowsBefore);
  if (!setting.beforeRun.empty()) db->exec(setting.beforeRun);
  // Root applies the setting only after the tables are filled, so the fixture is always written
  // before the setting is in place.
  if (!setting.set.empty()) asServerRoot(server->socket(), setting.set);
  // Removed so that each run writes the parameter file afresh; its content is part of the compared
  // effects.
  std::remove(parameterFile.c_str());
  if (intervention.beforeStart) intervention.beforeStart();
  const std::vector<std::string> arguments = {ZARNIK_BINARY, ini, source, parameterFile};
  std::vector<std::pair<std::string, std::string>> environment = server->environment();
  if (!optionFile.empty()) {
    const auto options = optionFileEnvironment(dir.file("mysql-home"), optionFile);
    environment.insert(environment.end(), options.begin(), options.end());
  }
  // With whileRunning, the program runs in the background while the intervention acts on the
  // server. Otherwise the run is waited for directly.
  if (intervention.whileRunning) {
    AsyncProcess program(arguments, environment);
    intervention.whileRunning();
    last = program.finish();
  } else {
    last = runProcess(arguments, environment, true);
  }
  db->waitUntilAlone();
  // The setting is taken back and afterRun is done only after waitUntilAlone returns, and before
  // the effects are read.
  if (!setting.reset.empty()) asServerRoot(server->socket(), setting.reset);
  if (!setting.afterRun.empty()) db->exec(setting.afterRun);
  return runEffects(last, parameterFile, *db);
}

void SettingsRun::expectAsOnTheDefaults(const std::vector<Setting>& settings) {
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    expectSameEffects(run(setting), defaults);
    // A run that lost its connection fails here even when its effects match.
    EXPECT_EQ(connectionLines(last.output), "");
  }
}

SettingsRun::Waiting SettingsRun::waitForStatement(const std::string& statePattern,
                                                   const std::string& infoPattern, long afterQuery) {
  // The patterns go into the SQL text as they are, so they must not contain a quote. The default
  // afterQuery of -1 admits any query id.
  const std::string query =
      std::string("SELECT ID, QUERY_ID FROM information_schema.PROCESSLIST WHERE USER = '") + kSettingsUser +
      "' AND STATE LIKE '" + statePattern + "' AND INFO LIKE '" + infoPattern + "' AND QUERY_ID > " +
      std::to_string(afterQuery);
  Waiting waiting;
  if (!db->waitForRow(query)) return waiting;
  const auto rows = db->query(query);
  // The statement can end between the wait and this query, which leaves both at -1 as well.
  if (rows.empty()) return waiting;
  // A NULL column reads as -1.
  waiting.session = std::stol(rows.front()[0].value_or("-1"));
  waiting.query = std::stol(rows.front()[1].value_or("-1"));
  return waiting;
}
