// What a run tells the operator besides its messages: the summary line on
// standard error, also after an early stop and a stop by signal; the trace
// level of standard output; the progress line on a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/blocked_open.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_database.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

std::string masked(const std::string& errors) { return withSecondsMasked(errors); }

std::string summary(const std::string& counts) { return "zarnik: summary " + counts + " seconds=S\n"; }

// Two bookings that collide once their seconds are 00, and one without a
// personnel number: sorted first, inserted, then the collision fails.
std::string collidingBookings() {
  return bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "12") +
         bookingLine("150324", "070000", "B999", "12");
}

const char kDuplicate[] = "Duplicate entry '1001-2024-03-15 08:15:00-25' for key 'PRIMARY'";

class RunConsole : public StandardImportRunTest {
 protected:
  // The run with standard error in a file; the option file [zarnik] group
  // holds zarnikGroup when given.
  ProcessResult runCapturing(const std::string& sourceBytes, const std::string& zarnikGroup = "") {
    const std::string source = dir.write("ksw.txt", sourceBytes);
    return runProcess({ZARNIK_BINARY, ini, source, parameterFile}, environment(zarnikGroup), true);
  }

  Environment environment(const std::string& zarnikGroup) {
    Environment environment = testServerEnvironment();
    if (!zarnikGroup.empty()) {
      for (auto& entry : optionFileEnvironment(dir.file("mysql-home"), "[zarnik]\n" + zarnikGroup)) {
        environment.push_back(entry);
      }
    }
    return environment;
  }
};

TEST_F(RunConsole, TheSummaryCountsWhatTheRunDid) {
  db->exec("INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B600', '2020-01-01', NULL, 0, '1006', 'L9', 'M9')");
  const ProcessResult result =
      runCapturing(collidingBookings() + bookingLine("150324", "090000", "B600", "12") +  // no tenant
                   bookingLine("150324", "100000", "B100", "99") +                        // no cost centre
                   bookingLine("160324", "073000", "B200", "13"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(masked(result.errors),
            summary("result=done read=6 stored=5 failed=1 no-personnel-number=1 no-schema=1 "
                    "schema-not-switched=0 no-cost-centre=1 reconnects=0"));
  EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH"), "5\n");
}

TEST_F(RunConsole, ARunThatStopsOnTheWayEndsWithItsSummaryToo) {
  const std::string missingFolder = dir.file("no-such-folder/wkr.prm");
  const std::string source = dir.write("ksw.txt", collidingBookings());
  const struct {
    std::string name;
    std::vector<std::string> arguments;
    std::string counts;
  } cases[] = {
      {"no configuration file",
       {ZARNIK_BINARY, dir.file("missing.ini"), source, parameterFile},
       "result=failed read=0 stored=0 failed=0 no-personnel-number=0 no-schema=0 schema-not-switched=0 "
       "no-cost-centre=0 reconnects=0"},
      {"no source file",
       {ZARNIK_BINARY, ini, dir.file("missing.txt"), parameterFile},
       "result=failed read=0 stored=0 failed=0 no-personnel-number=0 no-schema=0 schema-not-switched=0 "
       "no-cost-centre=0 reconnects=0"},
      // The failed insert's commit stored the two bookings before it.
      {"no parameter file",
       {ZARNIK_BINARY, ini, source, missingFolder},
       "result=failed read=3 stored=2 failed=1 no-personnel-number=1 no-schema=0 schema-not-switched=0 "
       "no-cost-centre=0 reconnects=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = runProcess(c.arguments, testServerEnvironment(), true);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(masked(result.errors), summary(c.counts));
  }
}

// A run that cannot connect says on standard error what the error means
// and what to try next, as zarnik-config check --connect does; standard
// output keeps its one line.
TEST_F(RunConsole, AFailedConnectionIsExplainedOnStandardError) {
  ini = dir.write("ORVANTIS.INI", configFileText("localhost", "no_such_db", std::getenv("ZARNIK_TEST_USER"),
                                                 std::getenv("ZARNIK_TEST_PASSWORD")));
  const ProcessResult result = runCapturing(collidingBookings());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "zarnik: Start.\ndbConnect_Error: 1049\n");
  EXPECT_EQ(
      masked(result.errors),
      "zarnik: dbConnect_Error: 1049 (Unknown database 'no_such_db'): the database of SCHEMA does not exist "
      "on the server\n"
      "zarnik: next: zarnik-config check " +
          ini + " --connect (connects as a run does), zarnik-config show " + ini + " (what a run takes)\n" +
          summary("result=failed read=0 stored=0 failed=0 no-personnel-number=0 no-schema=0 "
                  "schema-not-switched=0 no-cost-centre=0 reconnects=0"));
}

TEST_F(RunConsole, TheUsageTextEndsWithoutASummary) {
  const ProcessResult result = runProcess({ZARNIK_BINARY, ini}, {}, true);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "");
}

// A run stopped by a signal prints its summary as it goes, and still ends
// by the signal: the run is held in the open of its parameter file, a FIFO,
// after its inserts and before its final commit.
TEST_F(RunConsole, ARunStoppedByASignalEndsWithItsSummary) {
  const std::string fifo = dir.file("wkr.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = dir.write("ksw.txt", collidingBookings());
  const std::string errors = dir.file("errors.txt");
  AsyncProcess program(
      {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\" >/dev/null", errors, ZARNIK_BINARY, ini, source, fifo},
      testServerEnvironment());
  ASSERT_TRUE(waitUntilBlockedInOpen(program.pid()));
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.finish().exitCode, -1);
  EXPECT_EQ(masked(readFileBytes(errors)),
            summary("result=stopped read=3 stored=2 failed=1 no-personnel-number=1 no-schema=0 "
                    "schema-not-switched=0 no-cost-centre=0 reconnects=0"));
  // What was not committed went with the connection.
  EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH"), "2\n");
}

// trace-level 2 is the default, and its bytes are those of every other
// test; 1 leaves out the sorted list; 0 also the per-record trace, the
// looked-up values and the first lines of an error report.
TEST_F(RunConsole, TheTraceLevelLeavesOutWhatItsLevelDoesNotPrint) {
  const std::string trace =
      "[1]: <150324>, <081510>, <B100>, <12> eingelesen.\n"
      "Personalnummer: <1001>\n"
      "Kostenstelle: <KST-4711>\n"
      "[2]: <150324>, <081520>, <B100>, <12> eingelesen.\n"
      "Personalnummer: <1001>\n"
      "Kostenstelle: <KST-4711>\n"
      "[3]: <150324>, <070000>, <B999>, <12> eingelesen.\n";
  const std::string noPersonnelNumber =
      "Zur Ausweisnummer (B999) konnte keine Personalnummer entnommen werden.\n";
  const std::string sortedList =
      "Sortierte Liste:\n"
      ",15.03.2024\n"
      "1001,15.03.2024\n"
      "1001,15.03.2024\n";
  const std::string failedInsertLines =
      "Fehler beim Einfuegen der Buchung in Qvs321Bch (1062)\n"
      "Schemaname:  <QVS_TEST>\n"
      "Personalnummer:  <1001>\n"
      "Buchungsdatum:   <150324>\n"
      "Buchungsuhrzeit: <081500>\n"
      "Funktionscode:   <25>\n"
      "Funktionsname:   <KSW>\n"
      "Kostenstelle:    <KST-4711>\n"
      "\nSQL-Fehler:\n";
  const std::string reportLines = std::string(
                                      "\n\nError in function: SQLInsertQvs321Bch\n"
                                      "  Pnr: 1001, Datum: 150324, ErrNr: 1065\n"
                                      "  sqlcode: 1062, sqlmsg: ") +
                                  kDuplicate + "\n\n";
  const std::string message =
      std::string("Message:\n- Text  : ") + kDuplicate + "\n- Number: -1062\n- Code  : Qvs321Bch\n";
  const struct {
    std::string zarnikGroup;
    std::string output;
  } cases[] = {
      {"", "zarnik: Start.\n" + trace + noPersonnelNumber + sortedList +
               failedInsert("1001", "150324", "081500", "KST-4711", 1062, kDuplicate) + "zarnik: Ende.\n"},
      {"trace-level=2\n", "zarnik: Start.\n" + trace + noPersonnelNumber + sortedList + failedInsertLines +
                              reportLines + message + "zarnik: Ende.\n"},
      {"trace-level=1\n", "zarnik: Start.\n" + trace + noPersonnelNumber + failedInsertLines + reportLines +
                              message + "zarnik: Ende.\n"},
      {"trace-level=0\n",
       "zarnik: Start.\n" + noPersonnelNumber + failedInsertLines + message + "zarnik: Ende.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zarnikGroup);
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    const ProcessResult result = runCapturing(collidingBookings(), c.zarnikGroup);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(masked(result.errors),
              summary("result=done read=3 stored=2 failed=1 no-personnel-number=1 no-schema=0 "
                      "schema-not-switched=0 no-cost-centre=0 reconnects=0"));
  }
}

// The progress line is drawn on a terminal, at the first look of each phase
// for sure; redrawn and cleared, it leaves only the summary on the screen.
// Standard output is the same as without it.
TEST_F(RunConsole, ShowsProgressOnlyOnATerminalThatDoesNotShowTheTrace) {
  std::string bookings;
  for (int i = 0; i < 130; ++i) {
    const int hour = 8 + i / 60;
    const int minute = i % 60;
    bookings += bookingLine("150324",
                            (hour < 10 ? "0" : "") + std::to_string(hour) + (minute < 10 ? "0" : "") +
                                std::to_string(minute) + "00",
                            "B100", "12");
  }
  const std::string source = dir.write("ksw.txt", bookings);
  const std::string done =
      "zarnik: summary result=done read=130 stored=130 failed=0 no-personnel-number=0 no-schema=0 "
      "schema-not-switched=0 no-cost-centre=0 reconnects=0 seconds=S\n";

  const ProcessResult withoutTerminal =
      runProcess({ZARNIK_BINARY, ini, source, parameterFile}, testServerEnvironment(), true);
  ASSERT_EQ(withoutTerminal.exitCode, 0);
  EXPECT_EQ(masked(withoutTerminal.errors), done);

  const struct {
    std::string zarnikGroup;
    bool outputToFile;
    bool progress;
  } cases[] = {
      {"", true, true},
      {"", false, false},  // the trace scrolls on the same terminal
      {"trace-level=0\n", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zarnikGroup + (c.outputToFile ? "output to a file" : "output on the terminal"));
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    std::remove(parameterFile.c_str());
    const TerminalRun run =
        runOnTerminal({ZARNIK_BINARY, ini, source, parameterFile}, environment(c.zarnikGroup),
                      c.outputToFile ? dir.file("output.txt") : "");
    EXPECT_EQ(run.exitCode, 0);
    const std::string screen = masked(run.terminal);
    ASSERT_GE(screen.size(), done.size());
    EXPECT_EQ(screen.substr(screen.size() - done.size()), done);
    if (c.outputToFile) {
      EXPECT_EQ(run.output, withoutTerminal.output);
    }
    if (!c.progress) {
      EXPECT_EQ(screen.find("\r"), std::string::npos) << screen;
      continue;
    }
    EXPECT_NE(screen.find("\rzarnik: reading: 64 bookings"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\rzarnik: inserting: 64 of 130 bookings"), std::string::npos) << screen;
    const std::string cleared = "\r\x1b[K" + done;
    ASSERT_GE(screen.size(), cleared.size());
    EXPECT_EQ(screen.substr(screen.size() - cleared.size()), cleared) << screen;
  }
}

}  // namespace
