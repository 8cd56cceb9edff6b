// Two runs started together on files of 400 bookings that share half of
// them, against the shared test server. A run's insert of a shared booking
// waits for the other run's uncommitted row: it fails as a duplicate (1062)
// once the other run commits, or on the server's lock wait timeout (1205)
// while the row is still uncommitted. The sort orders only by personnel
// number and date, so the runs may insert the bookings of a shared
// person-day in opposite order and deadlock, when the server rolls one run's
// transaction back and the run sends it again. Whichever happens, each
// booking ends up committed exactly once, and each shared booking is
// reported by the run whose row did not land: a 1205 is such a report too,
// the booking being committed by the other run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/blocked_open.h"
#include "tests/support/overlapping_runs.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

long statusValue(TestDatabase& db, const std::string& name) {
  const auto rows = db.query("SHOW GLOBAL STATUS LIKE '" + name + "'");
  return rows.empty() ? 0 : std::stol(rows[0][1].value_or("0"));
}

using ConcurrentRuns = DatabaseTest;

TEST_F(ConcurrentRuns, OverlappingFilesCommitEveryBookingOnceAndReportEachSharedOneOnce) {
  const OverlappingFiles files(600, 200, 7);
  db->exec(files.fixtureSql(kTestTenantDatabase));
  TempDir dir;
  const std::string ini = dir.write("ORVANTIS.INI", testConfigFileText());
  const std::array<std::string, 2> sources = {dir.write("first.txt", files.source[0]),
                                              dir.write("second.txt", files.source[1])};
  const std::array<std::string, 2> parameterFiles = {dir.file("first.prm"), dir.file("second.prm")};

  for (int repetition = 1; repetition <= 6; ++repetition) {
    SCOPED_TRACE("repetition " + std::to_string(repetition));
    db->exec("DELETE FROM qvs_test.QVS321BCH; DELETE FROM QVSYSTEM.Qvs001Log");
    for (const std::string& file : parameterFiles) std::remove(file.c_str());
    const long deadlocksBefore = statusValue(*db, "Innodb_deadlocks");

    std::array<std::vector<std::string>, 2> arguments;
    for (int run = 0; run < 2; ++run) {
      arguments[run] = {ZARNIK_BINARY, ini, sources[run], parameterFiles[run], kRunDesignators[run]};
    }
    const auto runs = runSideBySide(arguments, {testServerEnvironment(), testServerEnvironment()});
    expectExactlyOnce(files, runs, parameterFiles, *db, {1062, 1205}, kTestTenantDatabase);

    std::array<int, 2> duplicates = {0, 0}, timeouts = {0, 0};
    for (int run = 0; run < 2; ++run) {
      for (const ReportedInsert& report : reportedInserts(runs[run].output)) {
        ++(report.error == 1205 ? timeouts : duplicates)[run];
      }
    }
    std::printf(
        "repetition %d: %ld deadlocks; transactions sent again: %d and %d; reported 1062: %d and %d, "
        "1205: %d and %d\n",
        repetition, statusValue(*db, "Innodb_deadlocks") - deadlocksBefore,
        repeatedTransactions(runs[0].output), repeatedTransactions(runs[1].output), duplicates[0],
        duplicates[1], timeouts[0], timeouts[1]);
    std::fflush(stdout);
  }
}

// The first run holds its rows uncommitted (it commits only after writing
// its parameter file, a FIFO that nobody reads yet) while the second run
// inserts the shared bookings: each waits for the row lock until the
// server's lock wait timeout and is reported with 1205. Once the first run
// goes on and commits, those bookings are there through it.
TEST_F(ConcurrentRuns, ABookingGivenUpOnALockWaitTimeoutLandsThroughTheOtherRun) {
  const OverlappingFiles files(40, 2, 9);
  ASSERT_EQ(files.sharedCount, 2);
  db->exec(files.fixtureSql(kTestTenantDatabase));
  TempDir dir;
  const std::string ini = dir.write("ORVANTIS.INI", testConfigFileText());
  const std::string fifo = dir.file("first.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::array<std::string, 2> parameterFiles = {dir.file("first.prm"), dir.file("second.prm")};

  AsyncProcess first({ZARNIK_BINARY, ini, dir.write("first.txt", files.source[0]), fifo, kRunDesignators[0]},
                     testServerEnvironment());
  ASSERT_TRUE(waitUntilBlockedInOpen(first.pid())) << first.finish().output;
  const ProcessResult second = runProcess(
      {ZARNIK_BINARY, ini, dir.write("second.txt", files.source[1]), parameterFiles[1], kRunDesignators[1]},
      testServerEnvironment());
  dir.write("first.prm", drainFifo(fifo));
  const std::array<ProcessResult, 2> runs = {first.finish(), second};

  expectExactlyOnce(files, runs, parameterFiles, *db, {1205}, kTestTenantDatabase);
  EXPECT_TRUE(reportedInserts(runs[0].output).empty());
  EXPECT_EQ(reportedInserts(runs[1].output).size(), 2u);
}

}  // namespace
