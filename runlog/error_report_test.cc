/*
 * Tests reportError against a test database: each case makes a booking insert fail as a duplicate,
 * or leaves no error, then captures what reportError prints, commits the session and reads back
 * the row written to QVSYSTEM.Qvs001Log. SetUp loads the standard fixture and fills runLog from a
 * program path and three arguments, so every row carries the same run part.
 */
#include "runlog/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "inserts/insert_text.h"
#include "lookups/lookup_statements.h"
#include "runlog/run_log.h"
#include "session/server_session.h"
#include "tests/support/console_capture.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_database.h"

namespace {

// The server's message for the second insert of failAnInsert; the printout shows it as it stands,
// while the row keeps it with each apostrophe turned into a double quote.
const char kDuplicate[] = "Duplicate entry '1001-2024-03-15 08:15:00-25' for key 'PRIMARY'";
// The columns in the order of the expected row text; length(LogStz) and LogDat IS NOT NULL check
// the 14-character start stamp and that the row time was set, without depending on the clock.
const char kLogColumns[] =
    "SELECT LogPrg, LogPrm, LogSch, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, LogSErr, LogSTxt, "
    "LogMsg, LogTyp, length(LogStz), LogDat IS NOT NULL FROM QVSYSTEM.Qvs001Log ORDER BY LogId";

class ErrorReport : public SessionTest {
 protected:
  RunLogRecord runLog;

  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->exec(standardFixtureSql());
    const char* arguments[] = {"C:\\Orvantis\\zarnik.exe", "C:\\ini\\ORVANTIS.INI", "C:\\daten\\ksw.txt",
                               "C:\\daten\\wkr.prm"};
    initRunLog(4, arguments, "ZARNIK", runLog);
  }

  // Makes the booking insert fail as a duplicate, as the run would see it.
  static void failAnInsert(const char* date = "150324") {
    BookingRecord record;
    record.personnelNumber.assign("1001");
    record.bookingDate.assign(date);
    record.bookingTime.assign("081500");
    Designator designator;
    designator.assign("KSW");
    // The same booking twice: the first insert must succeed so that the second fails on its key
    // and leaves that failure as the session's last error.
    ASSERT_EQ(SQLInsertQvs321Bch(testSession(), record, designator), 0);
    ASSERT_NE(SQLInsertQvs321Bch(testSession(), record, designator), 0);
  }
};

TEST_F(ErrorReport, PrintsTheErrorAndWritesTheLogRow) {
  failAnInsert();
  ConsoleCapture console;
  // After session and runLog come the code (logged as LogMsg), personnel number, date number, text
  // number, function name and error type 1; the printout shows the number as -1062 while the row
  // keeps 1062.
  reportError(testSession(), runLog, "Qvs321Bch", "1001", 150324, 1065, "SQLInsertQvs321Bch", 1);
  EXPECT_EQ(console.take(), std::string("\n\nError in function: SQLInsertQvs321Bch\n"
                                        "  Pnr: 1001, Datum: 150324, ErrNr: 1065\n"
                                        "  sqlcode: 1062, sqlmsg: ") +
                                kDuplicate +
                                "\n\n"
                                "Message:\n- Text  : " +
                                kDuplicate + "\n- Number: -1062\n- Code  : Qvs321Bch\n");
  ASSERT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText(kLogColumns),
            "zarnik.exe|C:\\ini\\ORVANTIS.INI C:\\daten\\ksw.txt C:\\daten\\wkr.prm||1001|2015-03-24|ZARNIK|"
            "SQLInsertQvs321Bch|1065|Fehler beim Einfuegen der Buchung|1062|"
            "Duplicate entry \"1001-2024-03-15 08:15:00-25\" for key \"PRIMARY\"|Qvs321Bch|1|14|1\n");
}

TEST_F(ErrorReport, LeavesTheSqlcodeLineOutWithoutADatabaseError) {
  // A statement that succeeds leaves no last error, so error type 1 finds number 0 and an empty
  // text.
  QueryCursor ok("SELECT 1");
  ASSERT_EQ(testSession().execute(ok), 0);
  testSession().freeResult(ok);
  ConsoleCapture console;
  reportError(testSession(), runLog, "Qvs321Bch", "", 10203, 0, "SQLInsertQvs321Bch", 1);
  EXPECT_EQ(console.take(),
            "\n\nError in function: SQLInsertQvs321Bch\n"
            "  Pnr: , Datum: 10203, ErrNr: 0\n"
            "Message:\n- Text  : \n- Number: 0\n- Code  : Qvs321Bch\n");
  ASSERT_EQ(testSession().commit(), 1);
  // No text number: no text looked up. The day below 10 lost its zero.
  EXPECT_EQ(db->rowsText("SELECT LogPnr, LogDtm, LogTErr, LogTTxt, LogSErr, LogSTxt FROM QVSYSTEM.Qvs001Log"),
            "|2001-02-03|0||0|\n");
}

TEST_F(ErrorReport, WritesTheLogRowOfADateTheServerCannotReadWithoutLogDate) {
  // 15-02-30: the booking still fails as a duplicate, but the server cannot read the number as a
  // date, so only LogDtm stays NULL and the rest of the row is written.
  failAnInsert("150230");
  ConsoleCapture console;
  reportError(testSession(), runLog, "Qvs321Bch", "1001", 150230, 1065, "SQLInsertQvs321Bch", 1);
  ASSERT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText("SELECT LogPnr, LogDtm, LogSErr FROM QVSYSTEM.Qvs001Log"), "1001|NULL|1062\n");
}

TEST_F(ErrorReport, PrintsLongNamesWholeAndLogsThemCut) {
  failAnInsert();
  // Longer than the 50 characters LogFkt keeps and the 256 LogMsg keeps.
  const std::string function(60, 'f');
  const std::string code(300, 'c');
  ConsoleCapture console;
  reportError(testSession(), runLog, code.c_str(), "1001", 150324, 1065, function.c_str(), 1);
  const std::string printed = console.take();
  EXPECT_NE(printed.find("Error in function: " + function + "\n"), std::string::npos);
  EXPECT_NE(printed.find("- Code  : " + code + "\n"), std::string::npos);
  ASSERT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText("SELECT LogFkt, LogMsg FROM QVSYSTEM.Qvs001Log"),
            std::string(50, 'f') + "|" + std::string(256, 'c') + "\n");
}

TEST_F(ErrorReport, KeepsApostrophesAndBackslashesOfEveryLogTextExact) {
  const char* arguments[] = {"C:\\bin\\zarnik.exe", "it's", "C:\\x\\", "a'b"};
  initRunLog(4, arguments, "ZARNIK", runLog);
  // The doubled apostrophes and escaped backslashes give a looked-up text holding apostrophes, a
  // %s and one backslash, which must reach LogTTxt unchanged and never be taken as a format.
  db->exec("UPDATE QVSYSTEM.Qvs102Whl SET FtxDok = 'Buchung ''%s'' \\\\ nicht eingef\xFCgt'");
  failAnInsert();
  ConsoleCapture console;
  reportError(testSession(), runLog, "Qvs'321", "10'1\\", 150324, 1065, "SQL'Insert", 1);
  ASSERT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText("SELECT LogPrm, LogPnr, LogFkt, LogTTxt, LogMsg FROM QVSYSTEM.Qvs001Log"),
            "it's C:\\x\\ a'b|10'1\\|SQL'Insert|Buchung '%s' \\ nicht eingef\xFCgt|Qvs'321\n");
}

TEST_F(ErrorReport, CutsALookedUpTextTo256Characters) {
  // 400 characters, cut to the 256 that textErrorText holds.
  db->exec("UPDATE QVSYSTEM.Qvs102Whl SET FtxDok = repeat('t', 400)");
  failAnInsert();
  ConsoleCapture console;
  reportError(testSession(), runLog, "Qvs321Bch", "1001", 150324, 1065, "SQLInsertQvs321Bch", 1);
  ASSERT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText("SELECT LogTTxt FROM QVSYSTEM.Qvs001Log"), std::string(256, 't') + "\n");
}

TEST_F(ErrorReport, ALogStatementTooLongForItsBufferEndsTheProcessWithoutOutput) {
  // 150 backslashes fill parameters and 256 apostrophes fill the message; escaped into the INSERT
  // they make it longer than its 1000-byte statement buffer.
  const std::string backslashes(150, '\\');
  const char* arguments[] = {"zarnik", backslashes.c_str()};
  const std::string apostrophes(256, '\'');
  // The block runs in a forked child and copies the captured console to stderr before exiting with
  // 0, so exit code 1 with an empty stderr shows that the process ended before anything was
  // printed.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        initRunLog(2, arguments, "ZARNIK", runLog);
        ConsoleCapture console;
        reportError(testSession(), runLog, apostrophes.c_str(), "1001", 150324, 1065, "SQLInsertQvs321Bch",
                    1);
        std::fputs(console.take().c_str(), stderr);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^$");
}

}  // namespace
