// Imports into a three-node Galera cluster. Galera replicates a transaction
// when it commits: rows committed through one node are on every node, and
// two runs through two nodes never wait for each other's row locks. Where
// their transactions touch the same rows, the first to commit wins and the
// other is rolled back by the cluster, either while it runs (a brute-force
// abort, 1213 at its next statement) or at its COMMIT (a certification
// failure, 1213). The run sends its transaction again; the shared bookings
// then fail as duplicates of the rows the other run committed.
//
// A test that kills a node starts it again at its end: every test finds
// the three nodes Synced.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cluster/galera_nodes.h"
#include "tests/support/async_process.h"
#include "tests/support/bounded_poll.h"
#include "tests/support/overlapping_runs.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

const char kBookings[] =
    "SELECT BchPnr, BchUhr, BchKst, BchFcd FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr";
const char kLogRows[] = "SELECT LogPnr, LogSErr FROM QVSYSTEM.Qvs001Log ORDER BY LogPnr";

class GaleraCluster : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_CLUSTER();
    nodes = syncedGaleraNodes();
    if (HasFailure()) GTEST_FAIL() << "the cluster is not whole";
    db = nodes[0].connect();
    db->resetSchema();
  }

  // Loads the fixture through node 1 and waits until every node has it.
  void loadFixture(const OverlappingFiles& files) {
    db->exec(files.fixtureSql(kTestTenantDatabase));
    for (const GaleraNode& node : nodes) node.connect()->query("SELECT COUNT(*) FROM QVSYSTEM.Qvs301Asw");
  }

  std::vector<std::string> arguments(const GaleraNode& node, const std::string& source,
                                     const std::string& parameterFile, const std::string& designator) {
    return {ZARNIK_BINARY, dir.write("node" + std::to_string(node.number) + ".ini", node.configFileText()),
            source, parameterFile, designator};
  }

  std::vector<GaleraNode> nodes;
  std::unique_ptr<TestDatabase> db;  // through node 1
  TempDir dir;
};

// A run through node 1, with one booking twice in its file: its rows and its
// log row are on all three nodes. Also with a log table that has no primary
// key, as older installations have it: Galera certifies its rows by a key
// of its own (wsrep_certify_nonPK, on by default).
TEST_F(GaleraCluster, ARunThroughOneNodeLandsOnAllThree) {
  const OverlappingFiles files(300, 0, 3);
  const std::string repeated = files.source[0].substr(33 * 10, 33);
  const std::string source = dir.write("ksw.txt", files.source[0] + repeated);
  std::string expected;
  for (const auto& [key, booking] : files.bookings) {
    if (booking.inFile[0]) expected += key.first + "|" + key.second + "|" + booking.costCentre + "|KSW\n";
  }
  const struct {
    const char* name;
    const char* logTableChange;
  } cases[] = {
      {"the log table of sql/", nullptr},
      {"a log table without a primary key", "ALTER TABLE QVSYSTEM.Qvs001Log DROP COLUMN LogId"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    db->resetSchema();
    if (c.logTableChange != nullptr) db->exec(c.logTableChange);
    loadFixture(files);
    const ProcessResult result =
        runProcess(arguments(nodes[0], source, dir.file("wkr" + std::to_string(number) + ".prm"), "KSW"),
                   nodes[0].environment());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<ReportedInsert> reports = reportedInserts(result.output);
    ASSERT_EQ(reports.size(), 1u) << result.output;
    EXPECT_EQ(reports[0].error, 1062);
    for (const GaleraNode& node : nodes) {
      SCOPED_TRACE("node " + std::to_string(node.number));
      auto connection = node.connect();
      EXPECT_EQ(connection->rowsText(kBookings), expected);
      EXPECT_EQ(connection->rowsText(kLogRows), reports[0].personnelNumber + "|1062\n");
    }
  }
}

// Two runs at once through nodes 1 and 2 on files of 1300 bookings that share
// 600, repeated: whatever the cluster rolled back, every booking
// is committed once and both runs end normally.
TEST_F(GaleraCluster, OverlappingRunsThroughTwoNodesCommitEveryBookingOnce) {
  const OverlappingFiles files(2000, 600, 11);
  loadFixture(files);
  const std::array<std::string, 2> sources = {dir.write("first.txt", files.source[0]),
                                              dir.write("second.txt", files.source[1])};
  const std::array<std::string, 2> parameterFiles = {dir.file("first.prm"), dir.file("second.prm")};
  auto reader = nodes[2].connect();

  for (int repetition = 1; repetition <= 4; ++repetition) {
    SCOPED_TRACE("repetition " + std::to_string(repetition));
    db->exec("DELETE FROM qvs_test.QVS321BCH; DELETE FROM QVSYSTEM.Qvs001Log");
    for (const std::string& file : parameterFiles) std::remove(file.c_str());
    for (const GaleraNode& node : nodes) node.connect()->query("SELECT COUNT(*) FROM qvs_test.QVS321BCH");
    long abortsBefore = 0, certificationFailuresBefore = 0;
    for (int run = 0; run < 2; ++run) {
      abortsBefore += nodes[run].status("wsrep_local_bf_aborts");
      certificationFailuresBefore += nodes[run].status("wsrep_local_cert_failures");
    }

    std::array<std::vector<std::string>, 2> runArguments;
    for (int run = 0; run < 2; ++run) {
      runArguments[run] = arguments(nodes[run], sources[run], parameterFiles[run], kRunDesignators[run]);
    }
    const auto runs = runSideBySide(runArguments, {nodes[0].environment(), nodes[1].environment()});
    expectExactlyOnce(files, runs, parameterFiles, *reader, {1062}, kTestTenantDatabase);

    long aborts = -abortsBefore, certificationFailures = -certificationFailuresBefore;
    for (int run = 0; run < 2; ++run) {
      aborts += nodes[run].status("wsrep_local_bf_aborts");
      certificationFailures += nodes[run].status("wsrep_local_cert_failures");
    }
    const int attempts = repeatedTransactions(runs[0].output) + repeatedTransactions(runs[1].output);
    std::printf(
        "repetition %d: brute-force aborts %ld, certification failures %ld, transactions sent again %d%s\n",
        repetition, aborts, certificationFailures, attempts,
        aborts + certificationFailures + attempts == 0 ? " (no conflict in this repetition)" : "");
    std::fflush(stdout);
  }
}

// The node that a run uses is killed while the run waits for a row lock on
// it, after the run has committed part of its bookings (at the report of a
// booking that was already there). The run connects to that node alone
// and does not try to reconnect: it ends at once with exit code 1.
// zarnik-check through another node writes the bookings still missing, and
// a run on them through that node completes the import: every booking
// once, without a single duplicate report. Node 3 is started again last.
TEST_F(GaleraCluster, ANodeKilledDuringTheInsertsIsCompletedThroughAnother) {
  const OverlappingFiles files(600, 0, 5);
  loadFixture(files);
  std::vector<const OverlappingFiles::Booking*> sorted;  // by personnel number and time, as the run inserts
  for (const auto& [key, booking] : files.bookings) {
    if (booking.inFile[0]) sorted.push_back(&booking);
  }
  const OverlappingFiles::Booking& present = *sorted[sorted.size() / 3];
  const OverlappingFiles::Booking& held = *sorted[2 * sorted.size() / 3];
  ASSERT_LT(present.personnelNumber, held.personnelNumber);
  db->exec("INSERT INTO qvs_test.QVS321BCH VALUES ('" + present.personnelNumber + "', '" +
           present.time.substr(0, 10) + "', '" + present.time + "', 25, 'OLD', 'OLD'); COMMIT");

  GaleraNode& victim = nodes[2];
  auto locker = victim.connect();
  locker->exec("START TRANSACTION; INSERT INTO qvs_test.QVS321BCH VALUES ('" + held.personnelNumber + "', '" +
               held.time.substr(0, 10) + "', '" + held.time + "', 25, 'X', 'X')");
  const std::string source = dir.write("ksw.txt", files.source[0]);
  std::vector<std::pair<std::string, std::string>> environment = victim.environment();
  for (const auto& entry : optionFileEnvironment(dir.file("mysql-home"), "[zarnik]\nreconnect-timeout=0\n")) {
    environment.push_back(entry);
  }
  AsyncProcess program(arguments(victim, source, dir.file("wkr.prm"), "KSW"), environment);
  auto watcher = victim.connect();
  // Only the run can wait for a lock there: the locker's row.
  ASSERT_TRUE(pollUntil(
      [&] {
        return !watcher->query("SELECT 1 FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'")
                    .empty();
      },
      std::chrono::seconds(120)))
      << program.finish().output;
  ASSERT_EQ(kill(victim.pid, SIGKILL), 0);
  const ProcessResult killed = program.finish();
  EXPECT_EQ(killed.exitCode, 1);
  const std::vector<ReportedInsert> reports = reportedInserts(killed.output);
  ASSERT_EQ(reports.size(), 1u) << killed.output;
  EXPECT_EQ(reports[0].error, 1062);
  EXPECT_EQ(reports[0].personnelNumber, present.personnelNumber);
  EXPECT_NE(killed.output.find("Verbindung zum Server verloren (2013), nach 0 s aufgegeben: "),
            std::string::npos)
      << killed.output;

  // The two nodes left go on as the cluster.
  const GaleraNode& survivor = nodes[0];
  ASSERT_TRUE(pollUntil([&] { return survivor.syncedInClusterOf(2); }, std::chrono::seconds(120)))
      << "node 1 is not Synced in a cluster of 2";
  locker.reset();
  watcher.reset();
  db = survivor.connect();
  // What the commit at the report covered: the persons before the present
  // booking's; none of the persons after it.
  long committed = 0;
  for (const DbRowTexts& row : db->query("SELECT BchPnr, BchFcd FROM qvs_test.QVS321BCH")) {
    EXPECT_LE(row[0].value_or(""), present.personnelNumber);
    ++committed;
  }
  for (const OverlappingFiles::Booking* booking : sorted) {
    if (booking->personnelNumber >= present.personnelNumber) break;
    EXPECT_EQ(db->query("SELECT 1 FROM qvs_test.QVS321BCH WHERE BchPnr = '" + booking->personnelNumber +
                        "' AND BchUhr = '" + booking->time + "'")
                  .size(),
              1u)
        << booking->personnelNumber << " " << booking->time;
  }

  const std::string remaining = dir.file("rest.txt");
  const std::string ini = dir.write("survivor.ini", survivor.configFileText());
  // The test's own connection is a session of the account: the check is
  // told to go on beside it.
  const ProcessResult check =
      runProcess({ZARNIK_CHECK_BINARY, ini, source, "--remaining", remaining, "--ignore-other-sessions"},
                 survivor.environment(), true);
  EXPECT_EQ(check.exitCode, 3) << check.errors;
  EXPECT_EQ(static_cast<long>(readFileBytes(remaining).size()),
            (static_cast<long>(sorted.size()) - committed) * 33);
  const ProcessResult rerun =
      runProcess({ZARNIK_BINARY, ini, remaining, dir.file("rest.prm"), "KSW"}, survivor.environment());
  EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
  EXPECT_TRUE(reportedInserts(rerun.output).empty()) << rerun.output;

  std::string expected;
  for (const OverlappingFiles::Booking* booking : sorted) {
    expected += booking->personnelNumber + "|" + booking->time + "|" +
                (booking == &present ? std::string("OLD") : booking->costCentre) + "\n";
  }
  for (const GaleraNode& node : {nodes[0], nodes[1]}) {
    SCOPED_TRACE("node " + std::to_string(node.number));
    EXPECT_EQ(node.connect()->rowsText(
                  "SELECT BchPnr, BchUhr, BchKst FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr"),
              expected);
  }
  ASSERT_TRUE(victim.restart()) << "node 3 did not join the cluster again";
}

}  // namespace
