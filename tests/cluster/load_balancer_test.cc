// The cluster behind HAProxy, as a load balancer is deployed before Galera:
// the run connects to HAProxy, which passes it to node 1 while node 1 is
// up and to a backup node once its health check finds node 1 gone. Node 1
// is killed under a run, at a statement the test chooses (the run goes
// through a forwarder, tests/support/packet_forwarder.h, that holds it
// there): during the inserts, and at the final COMMIT before and after the
// node has committed it. The run makes its connection again through
// HAProxy, reaches a surviving node, reads back there what the cluster
// committed, and finishes exactly once: the rows and log rows on both
// surviving nodes, the parameter file and the console but for the lines
// about the connection are those of a run never disturbed. Each case starts
// node 1 again at its end.
//
// The same, losing node 1 at a statement chosen at random, seeded: the seed
// is printed, and ZARNIK_RANDOM_SEED repeats a sequence.
// ZARNIK_CLUSTER_RANDOM_LOSSES sets how many (2 unless set).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/cluster/galera_nodes.h"
#include "tests/support/async_process.h"
#include "tests/support/bounded_poll.h"
#include "tests/support/overlapping_runs.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/process.h"
#include "tests/support/run_effects.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

using Action = PacketForwarder::Action;

class BehindLoadBalancer : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_CLUSTER();
    nodes = syncedGaleraNodes();
    if (HasFailure()) GTEST_FAIL() << "the cluster is not whole";
    forwarder = std::make_unique<PacketForwarder>(loadBalancerPort());
    ini = dir.write("ORVANTIS.INI",
                    configFileText("127.0.0.1", kTestTenantDatabase, std::getenv("ZARNIK_CLUSTER_USER"),
                                   std::getenv("ZARNIK_CLUSTER_PASSWORD")));
    source = dir.write("ksw.txt", files.source[0]);
    parameterFile = dir.file("wkr.prm");
  }

  // Fresh tables with the fixture and one booking of the file already
  // there, whose insert fails: a log row and a commit among the inserts.
  void freshStart() {
    auto db = nodes[1].connect();
    db->resetSchema();
    db->exec(files.fixtureSql(kTestTenantDatabase));
    const OverlappingFiles::Booking* present = nullptr;
    for (const auto& [key, booking] : files.bookings) {
      if (booking.inFile[0] && present == nullptr) present = &booking;
    }
    db->exec("INSERT INTO qvs_test.QVS321BCH VALUES ('" + present->personnelNumber + "', '" +
             present->time.substr(0, 10) + "', '" + present->time + "', 25, 'OLD', 'OLD'); COMMIT");
    for (const GaleraNode& node : nodes) node.connect()->query("SELECT COUNT(*) FROM qvs_test.QVS321BCH");
    std::remove(parameterFile.c_str());
    // After node 1 was started again, HAProxy takes it back once its
    // checks pass: the run must reach node 1.
    ASSERT_TRUE(
        pollUntil([this] { return portBehindLoadBalancer() == nodes[0].port; }, std::chrono::seconds(60)));
  }

  std::unique_ptr<AsyncProcess> start() {
    return std::make_unique<AsyncProcess>(std::vector<std::string>{ZARNIK_BINARY, ini, source, parameterFile},
                                          std::vector<std::pair<std::string, std::string>>{
                                              {"MYSQL_TCP_PORT", std::to_string(forwarder->port())}});
  }

  // What a run left, read through each surviving node.
  std::vector<RunEffects> effectsOnSurvivors(const ProcessResult& run) {
    std::vector<RunEffects> effects;
    for (const GaleraNode* node : {&nodes[1], &nodes[2]})
      effects.push_back(runEffects(run, parameterFile, *node->connect()));
    return effects;
  }

  // Runs with node 1 killed where the forwarder, armed as given, holds the
  // run, and compares with expected; node 1 is started again after.
  void loseNode1(const std::string& statement, int occurrence, Action action, const RunEffects& expected) {
    freshStart();
    forwarder->arm(statement, occurrence, action);
    auto program = start();
    ASSERT_TRUE(forwarder->waitUntilMet()) << program->finish().output;
    ASSERT_EQ(kill(nodes[0].pid, SIGKILL), 0);
    forwarder->cut();
    const ProcessResult result = program->finish();
    EXPECT_NE(connectionLines(result.output).find("Verbindung wieder aufgebaut: "), std::string::npos)
        << result.output;
    for (const RunEffects& effects : effectsOnSurvivors(result)) expectSameEffects(effects, expected);
    forwarder->closeLeftOpen();
    ASSERT_TRUE(nodes[0].restart()) << "node 1 did not join the cluster again";
  }

  // The effects of a run never disturbed, and how many statements it sent.
  RunEffects undisturbedRun(int* statements = nullptr) {
    freshStart();
    const int before = forwarder->statementsSeen();
    const ProcessResult result = start()->finish();
    if (statements != nullptr) *statements = forwarder->statementsSeen() - before;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(connectionLines(result.output), "");
    return effectsOnSurvivors(result)[0];
  }

  const OverlappingFiles files{600, 0, 5};
  std::vector<GaleraNode> nodes;
  std::unique_ptr<PacketForwarder> forwarder;
  TempDir dir;
  std::string ini;
  std::string source;
  std::string parameterFile;
};

TEST_F(BehindLoadBalancer, ARunWhoseNodeIsKilledFinishesThroughAnotherExactlyOnce) {
  const RunEffects expected = undisturbedRun();
  const struct {
    const char* name;
    const char* statement;
    int occurrence;
    Action action;
  } cases[] = {
      // The failed insert's commit is the first COMMIT; the second batch of
      // inserts comes after it.
      {"during the inserts", "INSERT INTO QVS321BCH", 3, Action::kHoldBefore},
      {"at the final COMMIT, before node 1 has it", "COMMIT", 2, Action::kHoldBefore},
      {"at the final COMMIT, after node 1 committed it", "COMMIT", 2, Action::kHoldAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loseNode1(c.statement, c.occurrence, c.action, expected);
  }
}

TEST_F(BehindLoadBalancer, ARunWhoseNodeIsKilledAtARandomStatementFinishesExactlyOnce) {
  int statements = 0;
  const RunEffects expected = undisturbedRun(&statements);
  ASSERT_GT(statements, 10);

  const char* seedText = std::getenv("ZARNIK_RANDOM_SEED");
  const unsigned long seed =
      seedText != nullptr ? std::strtoul(seedText, nullptr, 10) : std::random_device{}();
  const char* lossesText = std::getenv("ZARNIK_CLUSTER_RANDOM_LOSSES");
  const int losses = lossesText != nullptr ? std::atoi(lossesText) : 2;
  std::printf("random node losses: seed %lu (ZARNIK_RANDOM_SEED), %d losses of %d statements\n", seed, losses,
              statements);
  std::mt19937 random(seed);
  for (int loss = 1; loss <= losses; ++loss) {
    const int statement = std::uniform_int_distribution<int>(1, statements)(random);
    const Action action =
        std::bernoulli_distribution(0.5)(random) ? Action::kHoldBefore : Action::kHoldAnswer;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", loss " + std::to_string(loss) + ": statement " +
                 std::to_string(statement) +
                 (action == Action::kHoldBefore ? ", before it" : ", after its answer"));
    loseNode1("", statement, action, expected);
  }
}

}  // namespace
