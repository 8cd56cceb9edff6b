// zarnik remembers lookup answers, sends statements together and inserts
// many bookings with one statement; none of that may change what a run
// does. Each case here runs zarnik and the same program with one statement
// per round trip (zarnik_one_by_one) on the same configuration, source
// file, arguments and tables, and compares everything a run does that
// anyone can see: the exit code, the console, the parameter file, the
// committed rows of every table, and the statements that the server ran
// that change data or switch the schema, each with the error it gave. The
// server records the statements it runs in its performance schema.
//
// Of the booking inserts, the statements compared are those that fail:
// each must be the very single statement of the one-by-one flow, with the
// server's own answer. The inserts that succeed may travel as one statement
// of many rows, so their rows are compared instead; a statement of many
// rows that fails, and the lock wait setting around the single statements
// sent after one, are zarnik's own and left out. Every case runs on a
// server with a strict sql_mode, where zarnik sends statements of many
// rows, and on one without, where it must not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/lock_waits.h"
#include "tests/support/own_server.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/process.h"
#include "tests/support/statement_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

struct Effects {
  int exitCode = -1;
  std::string console;
  std::string parameterFile;
  std::string rows;
  std::string statements;  // one line each: error number, then the statement
  int selects = 0;         // how many of the lookups reached the server
  int sentTogether = 0;    // statements that ran as part of a multi-statement
  int rowStatements = 0;   // booking inserts of many rows, as literal statements or arrays
  int arrays = 0;          // booking inserts of many rows sent as arrays
  int storedQuestions = 0;  // questions which keys the booking table holds
};

void expectSameEffects(const Effects& zarnik, const Effects& reference) {
  EXPECT_EQ(zarnik.exitCode, reference.exitCode);
  EXPECT_EQ(zarnik.console, reference.console);
  EXPECT_EQ(zarnik.parameterFile, reference.parameterFile);
  EXPECT_EQ(zarnik.rows, reference.rows);
  EXPECT_EQ(zarnik.statements, reference.statements);
}

// Three numbers as the pairs of digits of a date DDMMYY or a time HHMMSS.
std::string pairs(int first, int second, int third) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%02d", first, second, third);
  return text;
}

// A statement with the run's start time in a log row (LogStz) made
// <start>: the two runs of a comparison start at different seconds. The
// start time is the second value, after the program name.
std::string withoutStartTime(std::string statement) {
  const std::string values = "VALUES ( '";
  std::size_t at = statement.find(values);
  if (statement.rfind("INSERT INTO QvSystem.Qvs001Log ", 0) != 0 || at == std::string::npos) return statement;
  for (at += values.size(); at < statement.size() && statement[at] != '\''; ++at) {
    if (statement[at] == '\\') ++at;
  }
  if (statement.compare(at, 4, "', '") == 0) statement.replace(at + 4, 14, "<start>");
  return statement;
}

// Every table a run reads or writes; the log rows without their times.
const char* const kRowQueries[] = {
    "SELECT * FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr, BchFkt",
    "SELECT LogId, LogPrg, LogPrm, LogSch, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, LogSErr, "
    "LogSTxt, "
    "LogMsg, LogTyp FROM QVSYSTEM.Qvs001Log ORDER BY LogId",
    "SELECT * FROM QVSYSTEM.Qvs301Asw ORDER BY AswNum, AswGVo",
    "SELECT * FROM QVSYSTEM.Qvs112Mnd ORDER BY MndLiz, MndNum, MndKon",
    "SELECT * FROM QVSYSTEM.Qvs102Whl ORDER BY FtxNumSpr, FtxWhl, FtxSpr",
    "SELECT * FROM qvs_test.O1003KSTSTELLE ORDER BY KstApz, KstNum",
    "SELECT * FROM qvs_test.KEEPME",
};

// A statement with a session id in it (the KILL of a lost session) made
// <id>: the ids differ from run to run.
std::string withoutSessionId(std::string statement) {
  const std::string kill = "KILL CONNECTION ";
  if (statement.rfind(kill, 0) == 0) statement.replace(kill.size(), std::string::npos, "<id>");
  return statement;
}

const char kBookingInsert[] = "INSERT INTO QVS321BCH ";

// Whether statement is what the comparison leaves out: a booking insert
// that succeeded, a booking insert of many rows, or the lock wait setting.
bool leftOut(const std::string& statement, const std::string& error, Effects& effects) {
  if (statement.rfind("SET SESSION innodb_lock_wait_timeout", 0) == 0) return true;
  if (statement.rfind(kBookingInsert, 0) != 0) return false;
  if (statement.find("),(") != std::string::npos) {
    ++effects.rowStatements;
    return true;
  }
  return error == "0";
}

// One input for both programs.
struct Scenario {
  std::string fixtureSql;
  std::string source;
  std::vector<std::string> extraArguments;
  std::vector<std::pair<std::string, std::string>> environment;
};

// What another client does to a run: beforeStart after the tables are set
// up, whileRunning while the program runs.
struct Interference {
  std::function<void()> beforeStart;
  std::function<void()> whileRunning;
};

enum class SqlMode { kStrict, kNotStrict };

class SameEffects : public testing::TestWithParam<SqlMode> {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    std::vector<std::string> options = {"--performance-schema=ON",
                                        "--performance-schema-consumer-events-statements-current=ON",
                                        "--performance-schema-consumer-events-statements-history-long=ON",
                                        "--performance-schema-events-statements-history-long-size=20000",
                                        "--performance-schema-max-sql-text-length=2048"};
    if (GetParam() == SqlMode::kNotStrict) options.push_back("--sql-mode=NO_ENGINE_SUBSTITUTION");
    server = std::make_unique<OwnServer>(serverDir.path(), 30, options);
    server->useForTestConnections();
    db = std::make_unique<TestDatabase>();
    ini = dir.write("ORVANTIS.INI", testConfigFileText());
    parameterFile = dir.file("wkr.prm");
  }

  Effects run(const std::string& program, const Scenario& scenario, const Interference& interference) {
    db->resetSchema();
    db->exec(
        "CREATE TABLE IF NOT EXISTS qvs_test.KEEPME (Kept INT); DELETE FROM qvs_test.KEEPME; "
        "INSERT INTO qvs_test.KEEPME VALUES (1)");
    if (!scenario.fixtureSql.empty()) db->exec(scenario.fixtureSql);
    std::remove(parameterFile.c_str());
    const std::string source = dir.write("ksw.txt", scenario.source);
    db->exec("TRUNCATE TABLE performance_schema.events_statements_history_long");

    std::vector<std::string> arguments = {program, ini, source, parameterFile};
    arguments.insert(arguments.end(), scenario.extraArguments.begin(), scenario.extraArguments.end());
    std::vector<std::pair<std::string, std::string>> environment = server->environment();
    environment.insert(environment.end(), scenario.environment.begin(), scenario.environment.end());
    if (interference.beforeStart) interference.beforeStart();
    ProcessResult result;
    if (interference.whileRunning) {
      AsyncProcess process(arguments, environment);
      interference.whileRunning();
      result = process.finish();
    } else {
      result = runProcess(arguments, environment);
    }
    db->waitUntilAlone();

    Effects effects;
    effects.exitCode = result.exitCode;
    effects.console = result.output;
    effects.parameterFile = readFileBytes(parameterFile);
    for (const char* query : kRowQueries) effects.rows += db->rowsText(query) + "--\n";
    const auto events = db->query(
        "SELECT EVENT_NAME, MYSQL_ERRNO, SQL_TEXT FROM performance_schema.events_statements_history_long "
        "WHERE THREAD_ID <> (SELECT THREAD_ID FROM performance_schema.threads "
        "WHERE PROCESSLIST_ID = CONNECTION_ID()) ORDER BY THREAD_ID, EVENT_ID");
    for (const DbRowTexts& event : events) {
      const std::string name = event[0].value_or("");
      const std::string text = event[2].value_or("");
      // A statement that ran as part of a multi-statement is shown with
      // the rest of the text after it.
      const std::string statement = splitStatements(text).front();
      if (statement.size() < text.size()) ++effects.sentTogether;
      // An array shows as its command alone, without text.
      if (name == "statement/com/Bulk_execute") {
        ++effects.rowStatements;
        ++effects.arrays;
      }
      if (name.rfind("statement/com/", 0) == 0) continue;
      if (name == "statement/sql/select") {
        // Its head: the server keeps the first 2048 bytes of a text.
        if (statement.find(" AS p, TIMESTAMP'") != std::string::npos) {
          ++effects.storedQuestions;
        } else {
          ++effects.selects;
        }
        continue;
      }
      const std::string error = event[1].value_or("NULL");
      if (leftOut(statement, error, effects)) continue;
      effects.statements += error + " " + withoutSessionId(withoutStartTime(statement)) + "\n";
    }
    return effects;
  }

  void compare(const Scenario& scenario, const Interference& interference = {}) {
    reference = run(ZARNIK_ONE_BY_ONE_BINARY, scenario, interference);
    zarnik = run(ZARNIK_BINARY, scenario, interference);
    expectSameEffects(zarnik, reference);
    EXPECT_EQ(reference.rowStatements, 0);
    if (!strict()) {
      EXPECT_EQ(zarnik.rowStatements, 0);
    }
  }

  bool strict() const { return GetParam() == SqlMode::kStrict; }

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;
  std::string ini;
  std::string parameterFile;
  Effects reference;
  Effects zarnik;
};

// Badges, tenants and workstations for every way a resolution can go.
std::string resolutionFixtureSql() {
  return standardFixtureSql() +
         "INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L2', 'M2', 0, 0, 'QVS_ZWEI'), "
         "('L3', 'M3', 0, 0, 'Q;DROP TABLE KEEPME');"
         "INSERT INTO QVSYSTEM.Qvs301Asw VALUES "
         "('B400', '2020-01-01', NULL, 0, NULL, NULL, 'M2'),"          // licence and pnr NULL
         "('B500', '2020-01-01', NULL, 0, '123456789', 'L1', 'M1'),"   // pnr too long
         "('B600', '2020-01-01', NULL, 0, '1006', 'L9', 'M9'),"        // no tenant entry
         "('B700', '2020-01-01', NULL, 0, '1007', 'L2', 'M2'),"        // the second tenant
         "('B800', '2020-01-01', NULL, 0, '1008', 'L3', 'M3'),"        // a hostile schema name
         "('O''B\\\\1', '2020-01-01', NULL, 0, '2001 ', 'L1', 'M1');"  // quotes; pnr trimmed
         "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('14', 0, 'K''S\\\\T'), "
         "('15', 0, '0123456789012345678901234567890'), ('16', 0, 'KST-16  ');";
}

TEST_P(SameEffects, EveryWayABookingResolvesAndInserts) {
  const std::string line = bookingLine("150324", "081500", "B100", "12");
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> arguments;
  } cases[] = {
      {"an empty source file", "", {}},
      {"lookups asked again, duplicates, failures of every lookup",
       line + bookingLine("150324", "081510", "B100", "12") +  // the same minute: a duplicate
           bookingLine("150324", "090000", "B100", "13") + bookingLine("160324", "070000", "B200", "12") +
           bookingLine("010724", "070000", "B200", "12") +    // after its assignment ended
           bookingLine("150324", "070000", "B300", "12") +    // a deleted assignment
           bookingLine("150324", "071500", "B999", "12") +    // an unknown badge
           bookingLine("150324", "073000", "B400", "14") +    // NULL columns
           bookingLine("150324", "074500", "B500", "12") +    // too long for its field
           bookingLine("150324", "080000", "B600", "15") +    // no tenant; cost centre too long
           bookingLine("150324", "081500", "B700", "16") +    // switch to the second tenant
           bookingLine("150324", "083000", "B800", "99") +    // hostile schema; unknown workstation
           bookingLine("150324", "084500", "B100", "0012") +  // and back
           bookingLine("150324", "090000", "O'B\\1", "14") + bookingLine("150324", "090000", "O'B\\1", "14") +
           bookingLine("150324", "091500", "B700", "12") + bookingLine("150324", "093000", "B400", "13") +
           bookingLine("320324", "094500", "B100", "12") +  // no such day: no date to store
           bookingLine("150324", "256000", "B100", "12"),   // no such time
       {"K'S\\W"}},
      {"a trailing piece shorter than a record", line + line.substr(0, 20), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    compare({resolutionFixtureSql(), c.source, c.arguments, {}});
  }
  // The last case read the file with every kind of lookup twice or more.
  EXPECT_EQ(reference.exitCode, 0);
}

// The hostile schema name reaches the server only in the rejected switch,
// as a single statement: its second part never runs.
TEST_P(SameEffects, ASchemaNameWithAStatementInItRunsNothingButTheRejectedSwitch) {
  // Between bookings of the hostile tenant stand bookings of another, so
  // that the switch also comes right after a batch of lookups.
  std::string source;
  for (int i = 0; i < 150; ++i) {
    source += bookingLine("150324", pairs(6 + i / 60, i % 60, 0), i % 3 == 0 ? "B800" : "B700", "12");
  }
  compare({resolutionFixtureSql(), source, {}, {}});
  EXPECT_EQ(db->rowsText("SELECT * FROM qvs_test.KEEPME"), "1\n");
  EXPECT_EQ(zarnik.statements.find("DROP"), std::string::npos);
  const auto switches = db->query(
      "SELECT MYSQL_ERRNO, SQL_TEXT FROM performance_schema.events_statements_history_long "
      "WHERE SQL_TEXT LIKE 'ALTER SESSION%KEEPME%'");
  ASSERT_FALSE(switches.empty());
  for (const DbRowTexts& row : switches) {
    EXPECT_EQ(row[0].value_or(""), "1064");
    EXPECT_EQ(row[1].value_or(""), "ALTER SESSION SET CURRENT_SCHEMA=Q;DROP TABLE KEEPME");
  }
  EXPECT_GT(zarnik.sentTogether, 0);
}

// Values as the rows of many-row statements and arrays carry them: quotes,
// backslashes and bytes from 0x80 on in the personnel number, the cost
// centre and the designator; trailing spaces and a value too long for its
// column (which a strict server refuses) in the designator, the one value
// that the lookups do not trim or leave out. Each must be stored, or
// refused, as its single statement stores or refuses it.
TEST_P(SameEffects, ValuesOfEveryKindArriveAsTheSingleStatementGivesThem) {
  const char* const personnelNumbers[] = {"'O''1'", "'B\\\\2'",    "_latin1 X'E4F6FC33'",
                                          "'T4  '", "'123456789'", "'5006'"};
  const char* const costCentres[] = {"'K''S\\\\T'", "_latin1 X'C4D6DCDF'", "'KST  '",
                                     "'0123456789012345678901234567890'", "'KST-5'"};
  std::string fixture = standardFixtureSql();
  for (int person = 0; person < 6; ++person) {
    fixture += "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('V" + std::to_string(person) +
               "', '2020-01-01', NULL, 0, " + personnelNumbers[person] + ", 'L1', 'M1');";
  }
  for (int workstation = 0; workstation < 5; ++workstation) {
    fixture += "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('" + std::to_string(60 + workstation) + "', 0, " +
               costCentres[workstation] + ");";
  }
  std::string source;
  for (int i = 0; i < 90; ++i) {
    // Every person at every workstation, twice on some minutes: a
    // duplicate now and then.
    const int minute = i % 7 == 6 ? (i - 1) / 6 : i / 6;
    source += bookingLine("150324", pairs(8, minute, i % 60), "V" + std::to_string(i % 6),
                          std::to_string(60 + i % 5));
  }
  for (const char* designator : {"KSW", "D'\\\xE9  ", "0123456789012345678901234567890X"}) {
    SCOPED_TRACE(designator);
    compare({fixture, source, {designator}, {}});
    if (strict() && std::string(designator) == "KSW") {
      EXPECT_GT(zarnik.arrays, 0);
    }
  }
}

// Hundreds of bookings of many persons, with failed inserts at many places.
Scenario manyBookings() {
  std::string fixture = standardFixtureSql();
  for (int person = 0; person < 40; ++person) {
    const std::string number = std::to_string(5000 + person);
    fixture += "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('P" + number + "', '2020-01-01', NULL, 0, '" + number +
               "', '" + (person % 3 == 0 ? "L2" : "L1") + "', '" + (person % 3 == 0 ? "M2" : "M1") + "');";
  }
  fixture += "INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L2', 'M2', 0, 0, 'QVS_ZWEI');";
  for (int workstation = 20; workstation < 50; ++workstation) {
    fixture += "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('" + std::to_string(workstation) + "', 0, 'KST-" +
               std::to_string(workstation) + "');";
  }
  std::string source;
  int person = 0, day = 1, hour = 6, minute = 0, second = 0;
  for (int i = 0; i < 520; ++i) {
    if (i % 23 == 0 && i > 0) {
      second = (second + 1) % 60;  // the same person's minute again: a duplicate
    } else {
      person = (i * 7) % 43;  // 40 to 42 have no badge assignment
      day = 1 + i % 5;
      hour = 6 + i / 60;
      minute = (i * 3) % 60;
      second = i % 60;
    }
    // Now and then a day that does not exist, which the server cannot store.
    source +=
        bookingLine(pairs(i % 61 == 60 ? 31 : day, i % 61 == 60 ? 4 : 3, 24), pairs(hour, minute, second),
                    "P" + std::to_string(5000 + person), std::to_string(20 + (i * 11) % 32));
  }
  return {fixture, source, {}, {}};
}

// Several groups read ahead and several batches of inserts, with failed
// inserts at many places of them.
TEST_P(SameEffects, ManyBookingsWithFailedInsertsAmongThem) {
  compare(manyBookings());
  EXPECT_NE(reference.console.find("Fehler beim Einfuegen"), std::string::npos);
  if (strict()) {
    // Without a strict mode the server stores a zero date instead.
    EXPECT_NE(reference.statements.find("1292 INSERT"), std::string::npos) << reference.statements;
  }
  EXPECT_GT(zarnik.sentTogether, 0);
  EXPECT_LT(zarnik.selects * 2, reference.selects);
  if (strict()) {
    EXPECT_GT(zarnik.rowStatements, 0);
  }
}

// The rerun: keys of the file that the table holds before the run. After
// the first statement of many rows fails on one, zarnik asks the table
// which keys of each fresh range it holds and sends those alone; every
// failure is still reported by its single statement, as in the run that
// sends one insert at a time.
TEST_P(SameEffects, KeysTheTableHoldsBeforeTheRunFailAsInTheRunOfSingleStatements) {
  Scenario scenario = manyBookings();
  for (int i = 1; i < 520; i += 6) {
    const int person = (i * 7) % 43;
    if (i % 23 == 0 || i % 61 == 60 || person >= 40 || person % 3 == 0) continue;
    char row[160];
    std::snprintf(row, sizeof row,
                  "INSERT INTO qvs_test.QVS321BCH VALUES ('%d', '2024-03-%02d', '2024-03-%02d %02d:%02d:00', 25, "
                  "'EARLIER', 'KST-0');",
                  5000 + person, 1 + i % 5, 1 + i % 5, 6 + i / 60, (i * 3) % 60);
    scenario.fixtureSql += row;
  }
  compare(scenario);
  EXPECT_NE(reference.console.find("Duplicate entry"), std::string::npos);
  EXPECT_EQ(reference.storedQuestions, 0);
  if (strict()) {
    EXPECT_GT(zarnik.rowStatements, 0);
    EXPECT_GT(zarnik.storedQuestions, 0);
  }
}

// zarnik asks the lookups of many bookings in one statement, each value in
// a derived table joined to the lookup's table; the single statement
// compares a literal. The table's column must decide both comparisons
// alike, whatever its character set and collation: each case gives the
// key columns other ones, and the badges and workstations booked differ
// from those stored in case, accents, trailing blanks and bytes from 0x80
// on. A column in ascii cannot hold the high bytes: those lookups fail as
// single statements, and the statement of many fails whole. BTWO and
// workstation 17 have two matching rows each, of which the single
// statement answers with the first. A session's sql_select_limit cuts the
// rows of every SELECT, 0 all of them.
TEST_P(SameEffects, LookupsAskedManyAtATimeAnswerAsTheSingleStatements) {
  const std::string fixture =
      standardFixtureSql() +
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES "
      "('BCASE', '2020-01-01', NULL, 0, '3001', 'L1', 'M1'),"  // booked as bcase
      "('B\xC4', '2020-01-01', NULL, 0, '3002', 'L1', 'M1'),"  // booked with 0xE4
      "('B\xDF', '2020-01-01', NULL, 0, '3003', 'L1', 'M1'),"  // booked as BSS and BS
      "('BPAD ', '2020-01-01', NULL, 0, '3004', 'L1', 'M1'),"  // booked without the blank
      "('O''B\\\\1', '2020-01-01', NULL, 0, '3005', 'L1', 'M1'),"
      "('BTWO', '2020-01-01', NULL, 0, '3006', 'L1', 'M1'), ('BTWO', '2021-01-01', NULL, 0, '3007', 'L1', "
      "'M1');"
      "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('W\xC4', 0, 'KST-AE'), ('WPAD ', 0, 'KST-PAD'), "
      "('17', 0, 'KST-17A'), ('17', 0, 'KST-17B'), ('Wc', 0, 'KST-WC'), ('W''\\\\', 0, 'KST-QB');";
  const std::string convert =
      "ALTER TABLE QVSYSTEM.Qvs301Asw CONVERT TO CHARACTER SET %1; "
      "ALTER TABLE qvs_test.O1003KSTSTELLE CONVERT TO CHARACTER SET %1;";
  const auto converted = [&](const std::string& collation) {
    std::string text = convert;
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1")) {
      text.replace(at, 2, collation);
    }
    return text;
  };
  std::string source;
  int minute = 0;
  const auto book = [&](const std::string& date, const std::string& badge, const std::string& workstation) {
    source += bookingLine(date, pairs(8, minute++, 0), badge, workstation);
  };
  for (const char* badge : {"bcase", "B\xE4", "BSS", "BS", "BPAD", "O'B\\1", "BTWO", "B100", "B999"}) {
    book("150324", badge, "12");
  }
  for (const char* workstation : {"w\xE4", "WPAD", "17", "WC", "W'\\", "13", "99"}) {
    book("150324", "B100", workstation);
  }
  for (const char* date : {"290223", "290224", "320324", "ab0324", "15 324", "000000"})
    book(date, "B100", "12");

  const struct {
    const char* name;
    std::string fixtureSql;
    const char* selectLimit;  // the server's for every new session
  } cases[] = {
      {"latin1_swedish_ci, as created", "", nullptr},
      {"latin1_bin", converted("latin1 COLLATE latin1_bin"), nullptr},
      {"latin1_german2_ci", converted("latin1 COLLATE latin1_german2_ci"), nullptr},
      {"latin1_swedish_nopad_ci", converted("latin1 COLLATE latin1_swedish_nopad_ci"), nullptr},
      {"utf8mb4_general_ci", converted("utf8mb4 COLLATE utf8mb4_general_ci"), nullptr},
      {"utf8mb4_unicode_ci", converted("utf8mb4 COLLATE utf8mb4_unicode_ci"), nullptr},
      {"utf8mb4_bin", converted("utf8mb4 COLLATE utf8mb4_bin"), nullptr},
      {"ascii",
       "DELETE FROM QVSYSTEM.Qvs301Asw WHERE AswNum IN ('B\xC4', 'B\xDF');"
       "DELETE FROM qvs_test.O1003KSTSTELLE WHERE KstApz = 'W\xC4';" +
           converted("ascii"),
       nullptr},
      {"a select limit of 1", "", "1"},
      {"a select limit of 0", "", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Interference interference;
    if (c.selectLimit != nullptr) {
      interference.beforeStart = [&] {
        db->exec(std::string("SET GLOBAL sql_select_limit = ") + c.selectLimit);
      };
    }
    compare({fixture + c.fixtureSql, source, {}, {}}, interference);
    db->exec("SET GLOBAL sql_select_limit = DEFAULT");
    // In ascii both statements of many fail: every lookup is asked alone.
    if (c.fixtureSql.find("ascii") == std::string::npos) {
      EXPECT_LT(zarnik.selects * 2, reference.selects);
    }
  }
}

// zarnik fetches a badge's assignment rows once for all its booking days
// and decides each day itself wherever the rows decide it for certain; the
// single statement lets the server compare the dates. The assignments
// follow one another, overlap, have open ends, have ended or are deleted,
// and the bookings fall on their first and last days, on days that do not
// exist or that the server reads in its own ways, and on badges that differ
// from the stored ones in case or trailing blanks. The date columns are
// DATE, as created, or DATETIME or text, as a customer's table may declare
// them, where the days are left to the single statement.
TEST_P(SameEffects, BadgeAssignmentsFetchedOnceAnswerEachDayAsTheSingleStatement) {
  const std::string fixture =
      standardFixtureSql() +
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES "
      "('BSPAN', '2024-01-01', '2024-02-29', 0, '4001', 'L1', 'M1'),"  // then the next
      "('BSPAN', '2024-03-01', NULL, 0, '4002', 'L1', 'M1'),"
      "('BOVER', '2024-01-01', '2024-03-31', 0, '4003', 'L1', 'M1'),"  // overlapping in March
      "('BOVER', '2024-03-15', NULL, 0, '4004', 'L1', 'M1'),"
      "('BENDED', '2020-01-01', '2023-12-31', 0, '4005', 'L1', 'M1'),"
      "('BDEL', '2020-01-01', NULL, 4, '4006', 'L1', 'M1'),"  // deleted, then valid again
      "('BDEL', '2024-03-10', NULL, 3, '4007', 'L1', 'M1'),"
      "('BCase', '2024-01-01', NULL, 0, '4008', 'L1', 'M1'),"
      "('BPAD  ', '2024-01-01', NULL, 0, '4009', 'L1', 'M1');";
  std::string source;
  int minute = 0;
  for (const char* badge : {"BSPAN", "BOVER", "BENDED", "BDEL", "bcase", "BCASE", "BPAD", "B100"}) {
    for (const char* day : {"010124", "290224", "010324", "140324", "150324", "310324", "010424", "311223",
                            "310224", "290223", "000124", "010024", "1a0124"}) {
      source += bookingLine(day, pairs(6 + minute / 60, minute % 60, 0), badge, "12");
      ++minute;
    }
  }
  const struct {
    const char* name;
    const char* columns;
  } cases[] = {
      {"DATE columns", ""},
      {"DATETIME columns",
       "ALTER TABLE QVSYSTEM.Qvs301Asw MODIFY AswGVo DATETIME NOT NULL, MODIFY AswGbi DATETIME NULL;"
       "UPDATE QVSYSTEM.Qvs301Asw SET AswGbi = AswGbi + INTERVAL 12 HOUR WHERE AswNum = 'BSPAN';"},
      {"text columns",
       "ALTER TABLE QVSYSTEM.Qvs301Asw MODIFY AswGVo VARCHAR(20) NOT NULL, MODIFY AswGbi VARCHAR(20) NULL;"
       "UPDATE QVSYSTEM.Qvs301Asw SET AswGVo = '20240101' WHERE AswNum = 'BCase';"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    compare({fixture + c.columns, source, {}, {}});
    if (c.columns[0] == '\0') {
      EXPECT_LT(zarnik.selects * 2, reference.selects);
    }
  }
  EXPECT_NE(reference.console.find("Personalnummer: <4004>"), std::string::npos);
}

// The server undoes the transaction: the insert of 5004 fails as a
// duplicate, and while its log row waits for the log table, which a
// competitor has locked, the competitor asks for the row of 5002, which the
// program inserted. The program, the lighter of the two, is the deadlock's
// victim and sends the transaction again. Persons 5001 to 5040 book once
// each, so that the bookings before and after the failure make statements
// of many rows.
TEST_P(SameEffects, ATransactionTheServerUndoesIsSentAgainWithTheSameEffects) {
  std::string fixture =
      standardFixtureSql() +
      "INSERT INTO qvs_test.QVS321BCH VALUES "
      "('5004', '2024-03-15', '2024-03-15 08:00:00', 25, 'A', 'A');"
      "CREATE TABLE IF NOT EXISTS qvs_test.BALLAST (Id INT PRIMARY KEY, N INT) ENGINE=InnoDB;"
      "DELETE FROM qvs_test.BALLAST; INSERT INTO qvs_test.BALLAST SELECT seq, 0 FROM seq_1_to_3000;";
  std::string source;
  for (int person = 5001; person <= 5040; ++person) {
    fixture += "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B" + std::to_string(person) +
               "', '2020-01-01', NULL, 0, '" + std::to_string(person) + "', 'L1', 'M1');";
    source += bookingLine("150324", "080000", "B" + std::to_string(person), "12");
  }
  // A connection of each run's own: a run's effects are read once every
  // other session has gone.
  std::unique_ptr<TestDatabase> competitor;
  std::vector<std::string> waits;
  Interference interference;
  interference.beforeStart = [&] {
    competitor = std::make_unique<TestDatabase>();
    competitor->exec(
        "START TRANSACTION; UPDATE qvs_test.BALLAST SET N = N + 1; "
        "SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log FOR UPDATE");
  };
  interference.whileRunning = [&] {
    ASSERT_TRUE(waitForNewWait(*db, "LOWER(l.lock_table) LIKE '%qvs001log%'", waits));
    competitor->exec(
        "INSERT INTO qvs_test.QVS321BCH VALUES ('5002', '2024-03-15', '2024-03-15 08:00:00', 25, 'X', 'X')");
    competitor->exec("ROLLBACK");
    competitor.reset();
  };
  compare({fixture, source, {}, {}}, interference);
  EXPECT_NE(
      zarnik.console.find("Transaktion vom Server zurueckgesetzt (1213), wird wiederholt: 3 Buchungen\n"),
      std::string::npos)
      << zarnik.console;
  EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH"), "40\n");
  if (strict()) {
    EXPECT_GT(zarnik.rowStatements, 0);
  }
}

// The connection lost once, at a failed insert's COMMIT, in both flows
// alike: before the server has the COMMIT, so that the run ends the lost
// session and sends the open transaction again, and after the server
// answered it, so that the run finds it stored. The statements include the
// lost session's and the KILL that ends it.
TEST_P(SameEffects, AConnectionLostAtACommitAndMadeAgain) {
  PacketForwarder forwarder(server->port());
  ini = dir.write("ORVANTIS.INI", testConfigFileText("127.0.0.1"));
  for (const PacketForwarder::Action action :
       {PacketForwarder::Action::kCutBefore, PacketForwarder::Action::kCutAfterAnswer}) {
    SCOPED_TRACE(action == PacketForwarder::Action::kCutBefore ? "cut before" : "cut after the answer");
    Scenario scenario = manyBookings();
    scenario.environment = {{"MYSQL_TCP_PORT", std::to_string(forwarder.port())}};
    Interference interference;
    interference.beforeStart = [&] { forwarder.arm("COMMIT", 3, action); };
    compare(scenario, interference);
    EXPECT_NE(zarnik.console.find("Verbindung wieder aufgebaut: "), std::string::npos) << zarnik.console;
    EXPECT_NE(zarnik.statements.find("KILL CONNECTION <id>"), std::string::npos);
  }
}

// A log statement too long for its buffer ends the run with no message.
// Whether it fits depends on the personnel number of the failed insert and
// on the length of the error's text: over a range of text lengths the first
// failed insert's log row fits and the second's does not, or neither or
// both fit; the two programs end at the same statement each time.
TEST_P(SameEffects, ALogStatementTooLongEndsTheRunAtTheSameStatement) {
  const std::string fixture =
      standardFixtureSql() +
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B900', '2020-01-01', NULL, 0, '12345678', 'L1', 'M1');";
  // The argument fills the log row's parameter text to its 150 characters.
  const std::vector<std::string> arguments = {std::string(200, 'D')};
  const std::string source =
      bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12") +
      bookingLine("160324", "081510", "B900", "12") + bookingLine("160324", "081520", "B900", "12") +
      bookingLine("170324", "081500", "B900", "13");
  bool someEndedEarly = false;
  bool someEndedBetween = false;
  for (int length = 190; length <= 256; length += 2) {
    SCOPED_TRACE("error text of " + std::to_string(length) + " backslashes");
    const std::string textSql =
        "UPDATE QVSYSTEM.Qvs102Whl SET FtxDok = REPEAT('\\\\', " + std::to_string(length) + ")";
    compare({fixture + textSql, source, arguments, {}});
    if (reference.exitCode == 1) someEndedEarly = true;
    const std::size_t reports = [&] {
      std::size_t count = 0;
      for (std::size_t at = reference.console.find("- Code  : "); at != std::string::npos;
           at = reference.console.find("- Code  : ", at + 1)) {
        ++count;
      }
      return count;
    }();
    if (reference.exitCode == 1 && reports == 1) someEndedBetween = true;
  }
  EXPECT_TRUE(someEndedEarly);
  EXPECT_TRUE(someEndedBetween);
}

// A source file too large for memory: every record read until the array
// could not grow is resolved and printed, then the run ends.
TEST_P(SameEffects, RunningOutOfMemoryEndsTheRunAfterTheSameRecords) {
  if (ZARNIK_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator cannot be preloaded over";
  std::string source;
  for (int i = 0; i < 200; ++i) {
    source += bookingLine("150324", pairs(6 + i / 60, i % 60, 0), i % 2 == 0 ? "B100" : "B200",
                          i % 3 == 0 ? "12" : "13");
  }
  // 64 records of 97 bytes fit, 128 do not: the array grows by doubling.
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"LD_PRELOAD", ZARNIK_REALLOC_LIMIT_LIBRARY}, {"ZARNIK_REALLOC_LIMIT", "10000"}};
  compare({standardFixtureSql(), source, {}, environment});
  EXPECT_EQ(reference.exitCode, 1);
  const std::string tail =
      "[64]: <150324>, <070300>, <B200>, <12> eingelesen.\n"
      "Personalnummer: <1002>\n"
      "Kostenstelle: <KST-4711>\n"
      "zarnik: Nicht genug Speicher.\n";
  ASSERT_GE(zarnik.console.size(), tail.size());
  EXPECT_EQ(zarnik.console.substr(zarnik.console.size() - tail.size()), tail);
  EXPECT_EQ(zarnik.rows.substr(0, 3), "--\n");  // no booking row
}

INSTANTIATE_TEST_SUITE_P(SqlModes, SameEffects, testing::Values(SqlMode::kStrict, SqlMode::kNotStrict),
                         [](const testing::TestParamInfo<SqlMode>& info) {
                           return info.param == SqlMode::kStrict ? "Strict" : "NotStrict";
                         });

}  // namespace
