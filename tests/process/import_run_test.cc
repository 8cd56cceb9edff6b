// Whole import runs: the program run as a process against the test server,
// its console compared byte for byte, and what landed read back over a
// second connection, which sees committed rows only.
#include "tests/support/import_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

// Ordered by personnel number and then time, so the expected rows below come in that order
// whatever order the run inserted them.
const char kBookingColumns[] =
    "SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr";
// Ordered by LogId, which is not itself compared; the expected text lists these columns separated
// by '|'.
const char kLogColumns[] =
    "SELECT LogPrg, LogPrm, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, LogSErr, LogSTxt, LogMsg, "
    "LogTyp "
    "FROM QVSYSTEM.Qvs001Log ORDER BY LogId";

using ImportRun = StandardImportRunTest;

// The fourth booking, read last, is listed before the third: the sorted list orders by personnel
// number and then date. The two bookings of 1001 on 15.03.2024 give one parameter-file line.
// Workstation "000012" is traced as <12> and finds the same cost centre as "12". The seconds are
// dropped on storing: 081530 becomes 08:15:00.
TEST_F(ImportRun, ImportsTheBookingsOfSeveralPersonsAndDays) {
  const ProcessResult result =
      run(bookingLine("150324", "081530", "B100", "000012") + bookingLine("150324", "163000", "B100", "13") +
          bookingLine("160324", "073000", "B200", "12") + bookingLine("150324", "120000", "B200", "12"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            "zarnik: Start.\n"
            "[1]: <150324>, <081530>, <B100>, <12> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-4711>\n"
            "[2]: <150324>, <163000>, <B100>, <13> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-0815>\n"
            "[3]: <160324>, <073000>, <B200>, <12> eingelesen.\n"
            "Personalnummer: <1002>\n"
            "Kostenstelle: <KST-4711>\n"
            "[4]: <150324>, <120000>, <B200>, <12> eingelesen.\n"
            "Personalnummer: <1002>\n"
            "Kostenstelle: <KST-4711>\n"
            "Sortierte Liste:\n"
            "1001,15.03.2024\n"
            "1001,15.03.2024\n"
            "1002,15.03.2024\n"
            "1002,16.03.2024\n"
            "zarnik: Ende.\n");
  EXPECT_EQ(db->rowsText(kBookingColumns),
            "1001|2024-03-15|2024-03-15 08:15:00|25|KSW|KST-4711\n"
            "1001|2024-03-15|2024-03-15 16:30:00|25|KSW|KST-0815\n"
            "1002|2024-03-15|2024-03-15 12:00:00|25|KSW|KST-4711\n"
            "1002|2024-03-16|2024-03-16 07:30:00|25|KSW|KST-4711\n");
  // A run with no failed insert writes no log row.
  EXPECT_EQ(db->rowsText(kLogColumns), "");
  // Each line holds the schema padded to 20 characters, the personnel number padded to 8, and the
  // date, and ends in CRLF.
  EXPECT_EQ(readFileBytes(parameterFile),
            "QVS_TEST            ,1001    ,15.03.2024\r\n"
            "QVS_TEST            ,1002    ,15.03.2024\r\n"
            "QVS_TEST            ,1002    ,16.03.2024\r\n");
}

// Each failed lookup is reported and leaves an empty value, but the booking is still inserted.
TEST_F(ImportRun, ReportsEachFailedLookupAndStillInsertsTheBooking) {
  // Badge B600 belongs to person 1006 under licence L9 and tenant M9, for which no tenant row
  // exists, so no schema name is found.
  db->exec("INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B600', '2020-01-01', NULL, 0, '1006', 'L9', 'M9')");
  const ProcessResult result = run(bookingLine("150324", "080000", "B999", "12") +  // no assignment
                                   bookingLine("150324", "090000", "B600", "12") +  // no tenant
                                   bookingLine("150324", "100000", "B100", "99"));  // no cost centre
  // The booking without a personnel number sorts first as ",15.03.2024" and gets no cost-centre
  // lookup. Workstation 99 leaves the cost centre empty.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            "zarnik: Start.\n"
            "[1]: <150324>, <080000>, <B999>, <12> eingelesen.\n"
            "Zur Ausweisnummer (B999) konnte keine Personalnummer entnommen werden.\n"
            "[2]: <150324>, <090000>, <B600>, <12> eingelesen.\n"
            "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n"
            "  Liz: L9, Mnd: M9, Kon: 0\n"
            "Personalnummer: <1006>\n"
            "Kostenstelle: <KST-4711>\n"
            "[3]: <150324>, <100000>, <B100>, <99> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Zum Arbeitsplatz (99) konnte keine Kostenstelle entnommen werden.\n"
            "Sortierte Liste:\n"
            ",15.03.2024\n"
            "1001,15.03.2024\n"
            "1006,15.03.2024\n"
            "zarnik: Ende.\n");
  EXPECT_EQ(db->rowsText(kBookingColumns),
            "|2024-03-15|2024-03-15 08:00:00|25|KSW|\n"
            "1001|2024-03-15|2024-03-15 10:00:00|25|KSW|\n"
            "1006|2024-03-15|2024-03-15 09:00:00|25|KSW|KST-4711\n");
  // The booking without a personnel number gives no line. Person 1006 gets 20 blanks where the
  // schema name would be.
  EXPECT_EQ(readFileBytes(parameterFile),
            "QVS_TEST            ,1001    ,15.03.2024\r\n"
            "                    ,1006    ,15.03.2024\r\n");
}

// A failed insert is reported and logged, and the bookings after it are still inserted.
TEST_F(ImportRun, ReportsAFailedInsertLogsItAndCommitsTheRowsBeforeIt) {
  // Once their seconds are set to 00 the first two bookings collide.
  const ProcessResult result =
      run(bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12") +
              bookingLine("010424", "120000", "B100", "13"),
          {"KSW"});
  const std::string duplicate = "Duplicate entry '1001-2024-03-15 08:15:00-25' for key 'PRIMARY'";
  EXPECT_EQ(result.exitCode, 0);
  // The date sorts as text: 01.04.2024 comes before 15.03.2024.
  EXPECT_EQ(result.output,
            "zarnik: Start.\n"
            "Kostenstellenwechsel-Bezeichner: <KSW>\n"
            "[1]: <150324>, <081510>, <B100>, <12> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-4711>\n"
            "[2]: <150324>, <081520>, <B100>, <12> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-4711>\n"
            "[3]: <010424>, <120000>, <B100>, <13> eingelesen.\n"
            "Personalnummer: <1001>\n"
            "Kostenstelle: <KST-0815>\n"
            "Sortierte Liste:\n"
            "1001,01.04.2024\n"
            "1001,15.03.2024\n"
            "1001,15.03.2024\n" +
                failedInsert("1001", "150324", "081500", "KST-4711", 1062, duplicate) + "zarnik: Ende.\n");
  EXPECT_EQ(db->rowsText(kBookingColumns),
            "1001|2024-03-15|2024-03-15 08:15:00|25|KSW|KST-4711\n"
            "1001|2024-04-01|2024-04-01 12:00:00|25|KSW|KST-0815\n");
  // LogDtm shows the booking's digits 150324 as 2015-03-24. The server's single quotes around the
  // key appear as double quotes in LogSTxt. LogPrm joins the program's arguments with blanks.
  EXPECT_EQ(db->rowsText(kLogColumns),
            "|" + ini + " " + dir.file("ksw.txt") + " " + parameterFile +
                " KSW|1001|2015-03-24|ZARNIK|SQLInsertQvs321Bch|1065|Fehler beim Einfuegen der Buchung|1062|"
                "Duplicate entry \"1001-2024-03-15 08:15:00-25\" for key \"PRIMARY\"|Qvs321Bch|1\n");
  EXPECT_EQ(readFileBytes(parameterFile),
            "QVS_TEST            ,1001    ,01.04.2024\r\n"
            "QVS_TEST            ,1001    ,15.03.2024\r\n");
}

// Only the first 31 characters of the designator are stored and traced: the 34-character argument
// keeps its 31 'e's. A quote and a backslash pass through unchanged.
TEST_F(ImportRun, StoresTheDesignatorArgumentCutTo31Characters) {
  const struct {
    std::string argument;
    std::string stored;
  } cases[] = {
      {"KSW-Neu", "KSW-Neu"},
      {std::string(31, 'd'), std::string(31, 'd')},
      {std::string(31, 'e') + "XYZ", std::string(31, 'e')},
      {"K'S\\W", "K'S\\W"},
  };
  for (const auto& c : cases) {
    // Each case books the same key, so the previous case's row must go first or the insert would
    // fail as a duplicate.
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    const ProcessResult result = run(bookingLine("150324", "081500", "B100", "12"), {c.argument});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("zarnik: Start.\nKostenstellenwechsel-Bezeichner: <" + c.stored + ">\n[1]:"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(db->rowsText("SELECT BchFcd FROM qvs_test.QVS321BCH"), c.stored + "\n");
  }
}

// In SQL the literal 'O''B\\1' holds the badge O'B\1, which is exactly what the source file books.
TEST_F(ImportRun, KeepsApostrophesAndBackslashesOfBadgesAndArgumentsExact) {
  db->exec("INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('O''B\\\\1', '2020-01-01', NULL, 0, '2001', 'L1', 'M1')");
  // Windows paths as the scheduler hands them: they are only logged, so a
  // duplicate booking makes the log row that shows them.
  const std::string windowsIni = dir.write("C:\\ini\\ORVANTIS.INI", testConfigFileText());
  // Two identical bookings: the second fails as a duplicate and so writes the log row that is
  // checked below.
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081500", "O'B\\1", "12") +
                                                      bookingLine("150324", "081500", "O'B\\1", "12"));
  const std::string parameters = dir.file("C:\\daten\\wkr.prm");
  const ProcessResult result =
      runProcess({ZARNIK_BINARY, windowsIni, source, parameters, "K'S\\W"}, testServerEnvironment());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(
      result.output.find("[1]: <150324>, <081500>, <O'B\\1>, <12> eingelesen.\nPersonalnummer: <2001>\n"),
      std::string::npos);
  // The duplicate leaves one row, with the designator stored exactly as given.
  EXPECT_EQ(db->rowsText("SELECT BchPnr, BchFcd FROM qvs_test.QVS321BCH"), "2001|K'S\\W\n");
  EXPECT_EQ(db->rowsText("SELECT LogPrm, LogPnr FROM QVSYSTEM.Qvs001Log"),
            windowsIni + " " + source + " " + parameters + " K'S\\W|2001\n");
}

// The two-digit year is taken as 20YY: 150230 is stored as 15.02.2030, and 291231 as 29.12.2031 at
// 23:59:00, without its seconds.
TEST_F(ImportRun, ImportsBookingsAfter2028) {
  const ProcessResult result =
      run(bookingLine("150230", "081500", "B100", "12") + bookingLine("291231", "235959", "B100", "12"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(db->rowsText(kBookingColumns),
            "1001|2030-02-15|2030-02-15 08:15:00|25|KSW|KST-4711\n"
            "1001|2031-12-29|2031-12-29 23:59:00|25|KSW|KST-4711\n");
  EXPECT_EQ(readFileBytes(parameterFile),
            "QVS_TEST            ,1001    ,15.02.2030\r\n"
            "QVS_TEST            ,1001    ,29.12.2031\r\n");
}

// The second booking collides with the first once its seconds are dropped. Its log row has a NULL
// LogDtm, while the first row stays stored.
TEST_F(ImportRun, LogsAFailedInsertOfABookingAfter2028WithoutLogDate) {
  const ProcessResult result =
      run(bookingLine("150230", "081510", "B100", "12") + bookingLine("150230", "081520", "B100", "12"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(db->rowsText("SELECT LogPnr, LogDtm, LogSErr FROM QVSYSTEM.Qvs001Log"), "1001|NULL|1062\n");
  EXPECT_EQ(db->rowsText("SELECT BchUhr FROM qvs_test.QVS321BCH"), "2030-02-15 08:15:00\n");
}

// The parent folder does not exist, so the open of the parameter file fails after all inserts. The
// failed insert's commit stored the first booking and its log row. The B200 booking inserted after
// that commit is gone when the run exits with 1.
TEST_F(ImportRun, AParameterFileThatCannotBeOpenedLeavesTheRowsSinceTheLastCommitUncommitted) {
  parameterFile = dir.file("no-such-folder/wkr.prm");
  const ProcessResult result = run(bookingLine("150324", "081510", "B100", "12") +
                                   bookingLine("150324", "081520", "B100", "12") +  // fails: commit
                                   bookingLine("150324", "081500", "B200", "12"));  // after the commit
  EXPECT_EQ(result.exitCode, 1);
  // The report of the failed insert is the last thing before the open error.
  const std::string tail = "- Code  : Qvs321Bch\nFehler beim oeffnen der Datei: " + parameterFile + "\n";
  ASSERT_GE(result.output.size(), tail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
  EXPECT_EQ(db->rowsText("SELECT BchPnr FROM qvs_test.QVS321BCH"), "1001\n");
  EXPECT_EQ(db->rowsText("SELECT LogPnr FROM QVSYSTEM.Qvs001Log"), "1001\n");
}

// /dev/full opens but refuses every write. The error comes after the sorted list, and the run ends
// before any commit, so no row is stored.
TEST_F(ImportRun, AParameterFileThatCannotBeWrittenEndsTheRunWithoutCommit) {
  parameterFile = "/dev/full";
  const ProcessResult result = run(bookingLine("150324", "081500", "B100", "12"));
  EXPECT_EQ(result.exitCode, 1);
  const std::string tail = "1001,15.03.2024\nFehler beim schreiben der Datei: /dev/full\n";
  ASSERT_GE(result.output.size(), tail.size());
  EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
  EXPECT_EQ(db->rowsText("SELECT BchPnr FROM qvs_test.QVS321BCH"), "");
}

// With no records there is nothing to look up or sort, yet the parameter file is still created,
// empty.
TEST_F(ImportRun, AnEmptySourceFileGivesAnEmptyListAndAnEmptyParameterFile) {
  const ProcessResult result = run("");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "zarnik: Start.\nSortierte Liste:\nzarnik: Ende.\n");
  EXPECT_TRUE(fileExists(parameterFile));
  EXPECT_EQ(readFileBytes(parameterFile), "");
}

// The source is either a missing file or a directory.
TEST_F(ImportRun, StopsWhenTheSourceFileCannotBeOpened) {
  const std::string missing = dir.file("missing.txt");
  for (const std::string& source : {missing, dir.path()}) {
    const ProcessResult result =
        runProcess({ZARNIK_BINARY, ini, source, parameterFile}, testServerEnvironment());
    EXPECT_EQ(result.exitCode, 1);
    // The literal is split after \xF6 because a hex escape goes on through "ff". This line ends
    // without a newline.
    EXPECT_EQ(result.output,
              "zarnik: Start.\nFehler beim \xF6"
              "ffnen der Datei: " +
                  source);
  }
  // A stop before reading creates no parameter file.
  EXPECT_FALSE(fileExists(parameterFile));
}

// A wrong password gives 1045, and an unknown database gives 1049. Each stops the run after the
// start line.
TEST_F(ImportRun, StopsWhenTheConnectionFails) {
  const struct {
    std::string config;
    std::string output;
  } cases[] = {
      {configFileText("localhost", kTestTenantDatabase, "zarnik", "wrong"), "dbConnect_Error: 1045\n"},
      {configFileText("localhost", "no_such_db", std::getenv("ZARNIK_TEST_USER"),
                      std::getenv("ZARNIK_TEST_PASSWORD")),
       "dbConnect_Error: 1049\n"},
  };
  for (const auto& c : cases) {
    ini = dir.write("ORVANTIS.INI", c.config);
    const ProcessResult result = run(bookingLine("150324", "081500", "B100", "12"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "zarnik: Start.\n" + c.output);
  }
  EXPECT_FALSE(fileExists(parameterFile));
}

TEST_F(ImportRun, ReachesTheServerOverLoopbackTcp) {
  ini = dir.write("ORVANTIS.INI", testConfigFileText("127.0.0.1"));
  const ProcessResult result = run(bookingLine("150324", "081500", "B100", "12"));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(db->rowsText("SELECT BchPnr FROM qvs_test.QVS321BCH"), "1001\n");
}

}  // namespace
