// zarnik-check run as a process against the test server: its table, its
// summary and exit code, the remaining records it writes, and that it
// changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/process.h"
#include "tests/support/statement_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

const char kHeader[] =
    "record\tdate\ttime\tbadge\tworkstation\tpersonnel_number\tschema\tcost_centre\tfindings\n";
const char kBookingRows[] = "SELECT BchPnr, BchUhr, BchKst FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr";
const char kSessionWarning[] = "zarnik-check: warning: ";

// Standard error without the warning about other sessions of the account:
// the test's own connection is one, and the session of a run that has just
// ended may still be listed.
std::string withoutSessionWarning(const std::string& errors) {
  std::string kept;
  std::size_t start = 0;
  while (start < errors.size()) {
    std::size_t end = errors.find('\n', start);
    end = end == std::string::npos ? errors.size() : end + 1;
    if (errors.compare(start, std::strlen(kSessionWarning), kSessionWarning) != 0) {
      kept += errors.substr(start, end - start);
    }
    start = end;
  }
  return kept;
}

class Check : public StandardImportRunTest {
 protected:
  ProcessResult check(const std::string& sourceBytes, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {ZARNIK_CHECK_BINARY, ini, dir.write("ksw.txt", sourceBytes)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runProcess(arguments, testServerEnvironment(), true);
  }
  // A check that writes files while the test's own connection, a session of
  // the same account, is there: told to go on.
  ProcessResult checkWriting(const std::string& sourceBytes, std::vector<std::string> extra) {
    extra.push_back("--ignore-other-sessions");
    return check(sourceBytes, extra);
  }
};

TEST_F(Check, NamesEveryFindingOfEveryBookingInFileOrder) {
  db->exec(
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B600', '2020-01-01', NULL, 0, '1006', 'L9', 'M9');"
      "INSERT INTO qvs_test.QVS321BCH VALUES ('1001', '2024-03-15', '2024-03-15 08:15:00', 25, 'KSW', 'X')");
  const ProcessResult result = check(bookingLine("150324", "081510", "B100", "12") +  // in the table
                                     bookingLine("150324", "091500", "B100", "13") +
                                     bookingLine("150324", "091520", "B100", "12") +  // the minute again
                                     bookingLine("150324", "100000", "B999", "12") +  // unknown badge
                                     bookingLine("150324", "110000", "B600", "12") +  // no tenant entry
                                     bookingLine("150324", "120000", "B100", "99") +  // no cost centre
                                     bookingLine("150324", "130000", "B\t1\\", "12"));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, std::string(kHeader) +
                               "1\t150324\t081510\tB100\t12\t1001\tQVS_TEST\tKST-4711\talready-imported\n"
                               "2\t150324\t091500\tB100\t13\t1001\tQVS_TEST\tKST-0815\tok\n"
                               "3\t150324\t091520\tB100\t12\t1001\tQVS_TEST\tKST-4711\tduplicate-in-file\n"
                               "4\t150324\t100000\tB999\t12\t\t\t\tno-personnel-number,not-looked-up\n"
                               "5\t150324\t110000\tB600\t12\t1006\t\tKST-4711\tno-schema\n"
                               "6\t150324\t120000\tB100\t99\t1001\tQVS_TEST\t\tno-cost-centre\n"
                               "7\t150324\t130000\tB\\t1\\\\\t12\t\t\t\tno-personnel-number,not-looked-up\n");
  EXPECT_EQ(result.errors,
            "bookings: 7\n"
            "ok: 1\n"
            "no-personnel-number: 2\n"
            "no-schema: 1\n"
            "schema-not-switched: 0\n"
            "no-cost-centre: 1\n"
            "not-looked-up: 2\n"
            "already-imported: 1\n"
            "duplicate-in-file: 1\n");
}

TEST_F(Check, ABookingFileWithoutFindingsExitsWith0) {
  const ProcessResult result =
      check(bookingLine("150324", "081510", "B100", "12") + bookingLine("160324", "081510", "B200", "13"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, std::string(kHeader) +
                               "1\t150324\t081510\tB100\t12\t1001\tQVS_TEST\tKST-4711\tok\n"
                               "2\t160324\t081510\tB200\t13\t1002\tQVS_TEST\tKST-0815\tok\n");
  EXPECT_EQ(result.errors,
            "bookings: 2\nok: 2\nno-personnel-number: 0\nno-schema: 0\nschema-not-switched: 0\n"
            "no-cost-centre: 0\nnot-looked-up: 0\n"
            "already-imported: 0\nduplicate-in-file: 0\n");
}

// The exit code tells a scheduler what is left: 0 an import to run, 3 an
// import to run with findings that need a person, 5 nothing left to
// import, whatever the lookups found when it was imported. Only where a
// booking is still missing does the check ask for an import again.
TEST_F(Check, TheExitCodeTellsWhetherAnythingIsLeftToDo) {
  const std::string fine =
      bookingLine("150324", "081510", "B100", "12") + bookingLine("160324", "081510", "B200", "13");
  const std::string sameMinute = fine + bookingLine("150324", "081520", "B100", "12");
  const std::string unknownBadge = fine + bookingLine("150324", "100000", "B999", "12");
  const struct {
    const char* name;
    std::string bookings;
    int before;
    int after;
  } cases[] = {
      {"every booking fine", fine, 0, 5},
      {"two bookings in one minute", sameMinute, 3, 5},
      {"a badge without a personnel number", unknownBadge, 3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    EXPECT_EQ(check(c.bookings).exitCode, c.before);
    ASSERT_EQ(run(c.bookings).exitCode, 0);
    const ProcessResult after = check(c.bookings);
    EXPECT_EQ(after.exitCode, c.after) << after.output;
    // One booking missing again: an import to run, with its finding.
    db->exec("DELETE FROM qvs_test.QVS321BCH WHERE BchUhr = '2024-03-16 08:15:00'");
    EXPECT_EQ(check(c.bookings).exitCode, 3);
  }
  // An empty file: nothing to import, nothing found.
  EXPECT_EQ(check("").exitCode, 0);
}

// After a run that stopped half way, the remaining records are exactly
// those the booking table lacks, byte for byte as the file has them;
// importing them gives the rows of a complete run and no failed insert.
TEST_F(Check, TheRemainingRecordsCompleteAHalfDoneRun) {
  const std::vector<std::string> lines = {
      bookingLine("150324", "081510", "B100", "12"), bookingLine("150324", "163000", "B100", "13"),
      bookingLine("160324", "073000", "B200", "12"), bookingLine("150324", "120000", "B200", "12"),
      bookingLine("170324", "090000", "B100", "13"),
  };
  std::string all;
  for (const std::string& line : lines) all += line;
  ASSERT_EQ(run(all).exitCode, 0);
  const std::string completeRows = db->rowsText(kBookingRows);
  ASSERT_EQ(completeRows.size() > 0, true);

  db->resetSchema();
  db->exec(standardFixtureSql());
  ASSERT_EQ(run(lines[0] + lines[2] + lines[4]).exitCode, 0);  // the half that landed
  const std::string remaining = dir.file("remaining.txt");
  const ProcessResult checked = checkWriting(all, {"--remaining", remaining});
  EXPECT_EQ(checked.exitCode, 3);
  EXPECT_EQ(readFileBytes(remaining), lines[1] + lines[3]);

  const ProcessResult rerun =
      runProcess({ZARNIK_BINARY, ini, remaining, parameterFile}, testServerEnvironment());
  EXPECT_EQ(rerun.exitCode, 0);
  EXPECT_EQ(rerun.output.find("Fehler beim Einfuegen"), std::string::npos) << rerun.output;
  EXPECT_EQ(db->rowsText(kBookingRows), completeRows);
}

// After a run that stopped half way, --parameter-file appends the lines
// that a run writes for the bookings already imported, formed as a run
// forms them (sorted, one per person and day, none without a personnel
// number), after cutting off the fragment of a line that the file ends in.
// The lines of the import of the remaining records complete it.
TEST_F(Check, TheParameterFileGetsTheLinesOfTheImportedBookings) {
  const std::vector<std::string> lines = {
      bookingLine("160324", "073000", "B200", "12"), bookingLine("150324", "081510", "B100", "12"),
      bookingLine("150324", "163000", "B100", "13"), bookingLine("150324", "070000", "B999", "12"),
      bookingLine("170324", "090000", "B100", "13"),
  };
  ASSERT_EQ(run(lines[0] + lines[1] + lines[2] + lines[3]).exitCode, 0);  // what landed
  const std::string earlier = "QVS_TEST            ,1000    ,14.03.2024\r\n";
  const std::string recovered = dir.write("recovered.prm", earlier + "QVS_TEST            ,10");
  const std::string remaining = dir.file("remaining.txt");
  const ProcessResult checked = checkWriting(lines[0] + lines[1] + lines[2] + lines[3] + lines[4],
                                             {"--parameter-file", recovered, "--remaining", remaining});
  EXPECT_EQ(checked.exitCode, 3);
  EXPECT_EQ(withoutSessionWarning(checked.errors),
            "bookings: 5\nok: 1\nno-personnel-number: 1\nno-schema: 0\nschema-not-switched: 0\n"
            "no-cost-centre: 0\nnot-looked-up: 1\n"
            "already-imported: 4\nduplicate-in-file: 0\n"
            "zarnik-check: " +
                recovered + " ended in an unfinished line of 23 bytes; it was cut off\n");
  EXPECT_EQ(readFileBytes(recovered), earlier +
                                          "QVS_TEST            ,1001    ,15.03.2024\r\n"
                                          "QVS_TEST            ,1002    ,16.03.2024\r\n");
  EXPECT_EQ(readFileBytes(remaining), lines[4]);

  const ProcessResult rerun = runProcess({ZARNIK_BINARY, ini, remaining, recovered}, testServerEnvironment());
  EXPECT_EQ(rerun.exitCode, 0);
  EXPECT_EQ(readFileBytes(recovered), earlier +
                                          "QVS_TEST            ,1001    ,15.03.2024\r\n"
                                          "QVS_TEST            ,1002    ,16.03.2024\r\n"
                                          "QVS_TEST            ,1001    ,17.03.2024\r\n");

  // Nothing imported: a new file with no line. One that cannot be opened
  // fails the check, and no remaining file is written without its lines.
  db->resetSchema();
  db->exec(standardFixtureSql());
  const std::string fresh = dir.file("fresh.prm");
  EXPECT_EQ(checkWriting(lines[1], {"--parameter-file", fresh}).exitCode, 0);
  EXPECT_TRUE(fileExists(fresh));
  EXPECT_EQ(readFileBytes(fresh), "");
  const std::string unreachable = dir.file("no/folder/wkr.prm");
  const std::string notWritten = dir.file("not-written.txt");
  const ProcessResult failed =
      checkWriting(lines[1], {"--parameter-file", unreachable, "--remaining", notWritten});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(withoutSessionWarning(failed.errors),
            "bookings: 1\nok: 1\nno-personnel-number: 0\nno-schema: 0\nschema-not-switched: 0\n"
            "no-cost-centre: 0\nnot-looked-up: 0\n"
            "already-imported: 0\nduplicate-in-file: 0\n"
            "zarnik-check: " +
                unreachable + " cannot be opened for appending\n");
  EXPECT_FALSE(fileExists(notWritten));
}

// Before it writes a remaining or a parameter file, the check names the
// other sessions of its account: one may be a stopped run still committing.
// It then writes nothing, and says what to do, unless told to go on. The
// test's own connection is such a session, and one more is opened.
TEST_F(Check, WritesNothingWhileAnotherSessionOfTheAccountIsConnected) {
  TestDatabase other;
  const std::string otherId = other.query("SELECT CONNECTION_ID()")[0][0].value();
  const std::string source = bookingLine("150324", "081510", "B100", "12");
  const std::string parameterLines = dir.file("lines.prm");
  const std::string rest = dir.file("rest.txt");

  const ProcessResult refused = check(source, {"--parameter-file", parameterLines, "--remaining", rest});
  EXPECT_EQ(refused.exitCode, 4);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors.rfind("zarnik-check: other sessions of this account are connected; a stopped run "
                                 "among them may still be committing:\n",
                                 0),
            0u)
      << refused.errors;
  EXPECT_NE(refused.errors.find("\nzarnik-check: session " + otherId + ": Sleep, "), std::string::npos)
      << refused.errors;
  const std::string advice =
      "zarnik-check: nothing was written. Wait until the stopped run's session is gone, then run this again; "
      "if "
      "none of these sessions is a stopped run of this file, run it with --ignore-other-sessions\n";
  EXPECT_EQ(refused.errors.substr(refused.errors.size() - std::min(advice.size(), refused.errors.size())),
            advice);
  EXPECT_FALSE(fileExists(parameterLines));
  EXPECT_FALSE(fileExists(rest));

  const ProcessResult goingOn =
      checkWriting(source, {"--parameter-file", parameterLines, "--remaining", rest});
  EXPECT_EQ(goingOn.exitCode, 0) << goingOn.errors;
  EXPECT_EQ(goingOn.errors.rfind("zarnik-check: warning: other sessions of this account are connected; a "
                                 "stopped run among them may still be committing (going on: "
                                 "--ignore-other-sessions)\n",
                                 0),
            0u)
      << goingOn.errors;
  EXPECT_NE(goingOn.errors.find("\nzarnik-check: warning: session " + otherId + ": Sleep, "),
            std::string::npos)
      << goingOn.errors;
  EXPECT_TRUE(fileExists(parameterLines));
  EXPECT_EQ(readFileBytes(rest), source);

  // A check that writes nothing does not ask.
  const ProcessResult reading = check(source);
  EXPECT_EQ(reading.exitCode, 0);
  EXPECT_EQ(reading.errors.find("session"), std::string::npos) << reading.errors;
}

// Records keep their bytes: a last line without its line end stays a piece
// shorter than a record, and only whole records are written.
TEST_F(Check, TheRemainingRecordsAreWrittenAsTheyWereRead) {
  const std::string remaining = dir.file("remaining.txt");
  const std::string crLfLine = bookingLine("150324", "081510", "B100", "12");
  const std::string lfLine = crLfLine.substr(0, 31) + "\n";
  const ProcessResult result = checkWriting(lfLine + bookingLine("150324", "091500", "B100", "13") + "150324",
                                            {"--remaining", remaining});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readFileBytes(remaining), crLfLine + bookingLine("150324", "091500", "B100", "13"));
}

TEST_F(Check, SendsNothingThatChangesData) {
  db->exec(
      "INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L2', 'M2', 0, 0, 'QVS_ZWEI');"
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B700', '2020-01-01', NULL, 0, '1007', 'L2', 'M2');"
      "INSERT INTO qvs_test.QVS321BCH VALUES ('1001', '2024-03-15', '2024-03-15 08:15:00', 25, 'KSW', 'X')");
  const std::string before = db->rowsText("SELECT * FROM qvs_test.QVS321BCH") +
                             db->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log");
  db->exec("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1");
  db->exec("TRUNCATE TABLE mysql.general_log");
  const ProcessResult result =
      check(bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12") +
            bookingLine("150324", "090000", "B700", "13") + bookingLine("150324", "100000", "B999", "12"));
  db->exec("SET GLOBAL general_log = 0");
  EXPECT_EQ(result.exitCode, 3);
  const auto statements = db->query(
      "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND thread_id <> CONNECTION_ID()");
  ASSERT_FALSE(statements.empty());
  bool switched = false;
  bool askedTheBookingTable = false;
  for (const DbRowTexts& row : statements) {
    for (const std::string& statement : splitStatements(row[0].value_or(""))) {
      const std::string verb = statementVerb(statement);
      EXPECT_TRUE(verb == "SELECT" || verb == "SET" || verb == "ALTER") << statement;
      if (statement == "ALTER SESSION SET CURRENT_SCHEMA=QVS_ZWEI") switched = true;
      if (statement.rfind("SELECT 1 FROM QVS321BCH", 0) == 0) askedTheBookingTable = true;
    }
  }
  EXPECT_TRUE(switched);
  EXPECT_TRUE(askedTheBookingTable);
  EXPECT_EQ(db->rowsText("SELECT * FROM qvs_test.QVS321BCH") +
                db->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log"),
            before);
  EXPECT_FALSE(fileExists(parameterFile));
}

TEST_F(Check, WrongUsageAndFailuresEndWithTheirMessage) {
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12"));
  const std::string existing = dir.write("existing.txt", "keep");
  const std::string wrongPassword =
      dir.write("WRONG.INI", configFileText("localhost", kTestTenantDatabase, "zarnik", "wrong"));
  const std::string usage =
      "usage: zarnik-check <Ini-Datei> <Quelle> [--remaining FILE] [--parameter-file FILE] "
      "[--ignore-other-sessions]\n";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string errors;
  } cases[] = {
      {"no arguments", {}, 2, usage},
      {"one argument", {ini}, 2, usage},
      {"three arguments", {ini, source, source}, 2, usage},
      {"an unknown option", {ini, source, "--force"}, 2, usage},
      {"--remaining without its file", {ini, source, "--remaining"}, 2, usage},
      {"--parameter-file without its file", {ini, source, "--parameter-file"}, 2, usage},
      {"--parameter-file twice", {ini, source, "--parameter-file", "a", "--parameter-file", "b"}, 2, usage},
      {"an existing remaining file",
       {ini, source, "--remaining", existing},
       2,
       "zarnik-check: " + existing + " exists already; it is not overwritten\n"},
      {"no configuration file", {dir.file("none.ini"), source}, 1, "ORVANTIS.INI not found\n"},
      // zarnik's message, then what it means and what to try next.
      {"a refused connection",
       {wrongPassword, source},
       1,
       "dbConnect_Error: 1045\n"
       "zarnik-check: dbConnect_Error: 1045 (Access denied for user 'zarnik'@'localhost' (using password: "
       "YES)): "
       "the server refused LOGIN and PASS, or it requires TLS of the account and none was asked for "
       "([zarnik] "
       "ssl-ca, ssl-verify-server-cert)\n"
       "zarnik-check: next: zarnik-config check " +
           wrongPassword + " --connect (connects as a run does), zarnik-config show " + wrongPassword +
           " (what a run takes)\n"},
      {"no source file",
       {ini, dir.file("none.txt")},
       1,
       "Fehler beim \xF6"
       "ffnen der Datei: " +
           dir.file("none.txt") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {ZARNIK_CHECK_BINARY};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = runProcess(arguments, testServerEnvironment(), true);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, c.errors);
  }
  EXPECT_EQ(readFileBytes(existing), "keep");
}

// A lookup the server refuses (here: the cost centres' table is not there)
// is no finding of a booking, and no advice to add data: the check says the
// table and the server's error and fails, as the import stops before its
// first insert with nothing stored.
TEST_F(Check, ALookupTheServerRefusesIsNamedAsARefusal) {
  db->exec("RENAME TABLE qvs_test.O1003KSTSTELLE TO qvs_test.O1003KSTSTELLE_AWAY");
  const std::string source =
      bookingLine("150324", "081500", "B100", "12") + bookingLine("150324", "091500", "B200", "13");
  const ProcessResult checked = check(source);
  const ProcessResult imported = run(source);
  db->exec("RENAME TABLE qvs_test.O1003KSTSTELLE_AWAY TO qvs_test.O1003KSTSTELLE");

  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checked.output, "");
  EXPECT_NE(withoutSessionWarning(checked.errors)
                .find("zarnik-check: the server refused the lookup in O1003KSTSTELLE (1146): "),
            std::string::npos)
      << checked.errors;
  EXPECT_EQ(checked.errors.find("no-cost-centre"), std::string::npos) << checked.errors;

  EXPECT_EQ(imported.exitCode, 1);
  EXPECT_NE(imported.output.find("Personalnummer: <1001>\n"
                                 "Abfrage in O1003KSTSTELLE vom Server abgelehnt (1146): "),
            std::string::npos)
      << imported.output;
  EXPECT_NE(imported.output.find("\nzarnik: Abbruch vor dem Einfuegen, keine Buchung gespeichert.\n"),
            std::string::npos)
      << imported.output;
  EXPECT_EQ(imported.output.find("Kostenstelle"), std::string::npos) << imported.output;
  EXPECT_EQ(imported.output.find("zarnik: Ende."), std::string::npos) << imported.output;
  EXPECT_TRUE(db->query(kBookingRows).empty());
}

}  // namespace
