// Runs of the program that lose their connection where the test chooses:
// against a server of the test's own (tests/support/own_server.h), which
// the test may kill and start again, through a forwarder
// (tests/support/packet_forwarder.h) that cuts or holds the connection at a
// chosen statement. The program connects over loopback TCP to the
// forwarder, with the configuration file ini; it is given the source file
// at source, whose bytes the test gives (sourceBytes), and the parameter
// file at parameterFile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/async_process.h"
#include "tests/support/own_server.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

// The console lines of a connection lost with error and made again, and of
// what the read-back found: stored bookings of the open transaction, and
// those sent again.
std::string connectionLostLine(int error);
std::string connectionRestoredLine(int stored, int sentAgain);

class LostConnectionTest : public testing::Test {
 protected:
  void SetUp() override;
  // The bookings of the test's runs.
  virtual std::string sourceBytes() const = 0;

  // New test connections, after the server was started again.
  void connect();
  // Fresh tables with the standard fixture (tests/support/fixtures.h), no
  // parameter file.
  void freshStart();

  // The environment of a run through the forwarder, with more entries.
  std::vector<std::pair<std::string, std::string>> environment(
      const std::vector<std::pair<std::string, std::string>>& more = {}) const;
  // Standard error of the program goes to errorsFile, anew for each start.
  std::unique_ptr<AsyncProcess> start(const char* program = ZARNIK_BINARY,
                                      const std::vector<std::pair<std::string, std::string>>& more = {});
  // The summary line that the last run started wrote, its seconds masked.
  std::string runSummary() const;

  void killAndRestartServer();
  // Once the forwarder holds the program's COMMIT: holds up every commit of
  // the server and lets that COMMIT go on to wait there. Answers the id of
  // the program's session.
  std::string holdCommitOnTheServer();
  // True once the server has no session of the test account but the test's
  // own: a program ends the sessions it lost on a server that stayed up,
  // and its last one is gone after it. The forwarder then lets go of the
  // connections it left open, whatever the outcome, so that no session of
  // a faulty run holds up what follows.
  bool noSessionOfTheProgramLeft();

  TempDir serverDir;
  TempDir dir;
  std::unique_ptr<OwnServer> server;
  std::unique_ptr<TestDatabase> db;      // set-up, watching and read-back
  std::unique_ptr<TestDatabase> locker;  // holds up the server's commits
  std::unique_ptr<PacketForwarder> forwarder;
  std::string ini;
  std::string source;
  std::string parameterFile;
  std::string errorsFile;
};
