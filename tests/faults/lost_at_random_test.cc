// A run loses its connection at a statement chosen at random, not only at
// the statements the other tests choose: the forwarder cuts it before the
// statement reaches the server or after the server answered, or holds it
// there while the server is killed and started again. Whichever it is, the
// run that made its connection again leaves exactly what a run never
// disturbed leaves (tests/support/run_effects.h), in the batched flow and
// in the one-by-one flow.
//
// The choices come from a seed that the test prints; ZARNIK_RANDOM_SEED
// repeats a sequence. ZARNIK_RANDOM_LOSSES sets how many runs lose their
// connection (40 unless set): many more for a long soak outside CI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/import_run.h"
#include "tests/support/lost_connection_run.h"
#include "tests/support/process.h"
#include "tests/support/run_effects.h"

namespace {

using Action = PacketForwarder::Action;

// Forty-six bookings of two persons, a deleted and an unknown badge, over
// several days, six minutes of them booked twice: the
// run has lookups read ahead and asked one by one, schema switches, several
// batches of inserts, failed inserts with their log rows and commits.
std::string bookings() {
  const char* const badges[] = {"B100", "B200", "B100", "B999", "B200", "B300"};
  std::string source;
  for (int i = 0; i < 40; ++i) {
    const std::string day = std::to_string(10 + i % 7) + "0324";
    const std::string minute = "08" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    source += bookingLine(day, minute + "00", badges[i % 6], i % 3 == 0 ? "13" : "12");
    // The same minute again: a duplicate.
    if (i % 7 == 3) source += bookingLine(day, minute + "30", badges[i % 6], "12");
  }
  return source;
}

class LostAtRandom : public LostConnectionTest {
 protected:
  std::string sourceBytes() const override { return bookings(); }
};

TEST_F(LostAtRandom, EveryBookingLandsExactlyOnceWhereverTheConnectionIsLost) {
  struct Flow {
    const char* program;
    RunEffects expected;
    int statements = 0;
  };
  Flow flows[] = {{ZARNIK_BINARY, {}, 0}, {ZARNIK_ONE_BY_ONE_BINARY, {}, 0}};
  for (Flow& flow : flows) {
    freshStart();
    const int before = forwarder->statementsSeen();
    const ProcessResult undisturbed = start(flow.program)->finish();
    flow.statements = forwarder->statementsSeen() - before;
    ASSERT_EQ(undisturbed.exitCode, 0) << undisturbed.output;
    ASSERT_NE(undisturbed.output.find("Fehler beim Einfuegen"), std::string::npos);
    flow.expected = runEffects(undisturbed, parameterFile, *db);
  }

  const char* seedText = std::getenv("ZARNIK_RANDOM_SEED");
  const unsigned long seed =
      seedText != nullptr ? std::strtoul(seedText, nullptr, 10) : std::random_device{}();
  const char* lossesText = std::getenv("ZARNIK_RANDOM_LOSSES");
  const int losses = lossesText != nullptr ? std::atoi(lossesText) : 40;
  std::printf("random connection losses: seed %lu (ZARNIK_RANDOM_SEED), %d losses of %d and %d statements\n",
              seed, losses, flows[0].statements, flows[1].statements);
  std::fflush(stdout);
  std::mt19937 random(seed);
  const struct {
    const char* name;
    Action action;
    bool serverKilled;
  } ways[] = {
      {"cut before it", Action::kCutBefore, false},
      {"cut after its answer", Action::kCutAfterAnswer, false},
      {"server killed before it", Action::kHoldBefore, true},
      {"server killed after its answer", Action::kHoldAnswer, true},
  };
  for (int loss = 1; loss <= losses; ++loss) {
    const Flow& flow = flows[std::uniform_int_distribution<int>(0, 1)(random)];
    const int statement = std::uniform_int_distribution<int>(1, flow.statements)(random);
    const auto& way = ways[std::uniform_int_distribution<int>(0, 3)(random)];
    SCOPED_TRACE("seed " + std::to_string(seed) + ", loss " + std::to_string(loss) + ": " + flow.program +
                 ", statement " + std::to_string(statement) + ", " + way.name);
    freshStart();
    forwarder->arm("", statement, way.action);
    auto program = start(flow.program);
    ASSERT_TRUE(forwarder->waitUntilMet()) << program->finish().output;
    if (way.serverKilled) {
      killAndRestartServer();
      forwarder->cut();
    }
    const ProcessResult result = program->finish();
    // A session lost at its first two statements (autocommit off, then the
    // question for the packet limit, the character sets and which session
    // it is on which server instance) cannot be found: it is left, without
    // a transaction, to the server's wait_timeout.
    const bool sessionsEnded = noSessionOfTheProgramLeft();
    if (statement > 2 || way.serverKilled) {
      EXPECT_TRUE(sessionsEnded);
    }
    EXPECT_NE(connectionLines(result.output).find("Verbindung wieder aufgebaut: "), std::string::npos)
        << result.output;
    expectSameEffects(runEffects(result, parameterFile, *db), flow.expected);
  }
}

}  // namespace
