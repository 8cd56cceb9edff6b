/*
 * Fixture for runs that lose their server connection. It starts a private server and points the
 * program at a packet forwarder through MYSQL_TCP_PORT. Tests can then kill and restart the
 * server, hold a COMMIT behind a backup lock, and check that no session of the program lingers.
 * SetUp must run first, and connect is called again after each restart because the old connections
 * ended with the server.
 */
#include "tests/support/lost_connection_run.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/bounded_poll.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"

namespace {

// Finds a session whose COMMIT is stuck behind the BACKUP STAGE BLOCK_COMMIT that
// holdCommitOnTheServer takes.
const char kHeldCommit[] =
    "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'COMMIT' AND STATE = 'Waiting for backup "
    "lock'";

}  // namespace

std::string connectionLostLine(int error) {
  return "Verbindung zum Server verloren (" + std::to_string(error) + "), wird wieder aufgebaut\n";
}

std::string connectionRestoredLine(int stored, int sentAgain) {
  return "Verbindung wieder aufgebaut: " + std::to_string(stored) + " Buchungen gespeichert, " +
         std::to_string(sentAgain) + " werden erneut gesendet\n";
}

void LostConnectionTest::SetUp() {
  REQUIRE_TEST_SERVER();
  // A program that sent again what a session it lost still holds would
  // wait this long for each of its rows, and then report them; and a table
  // that such a session holds open is not dropped for ever.
  server =
      std::make_unique<OwnServer>(serverDir.path(), 5, std::vector<std::string>{"--lock-wait-timeout=30"});
  server->useForTestConnections();
  connect();
  forwarder = std::make_unique<PacketForwarder>(server->port());
  ini = dir.write("ORVANTIS.INI", testConfigFileText("127.0.0.1"));
  source = dir.write("ksw.txt", sourceBytes());
  parameterFile = dir.file("wkr.prm");
  errorsFile = dir.file("errors.txt");
}

void LostConnectionTest::connect() {
  // Both test connections are replaced, since those opened before a restart belonged to a server
  // process that is gone.
  locker.reset();
  db = std::make_unique<TestDatabase>();
  locker = std::make_unique<TestDatabase>();
}

void LostConnectionTest::freshStart() {
  db->resetSchema();
  db->exec(standardFixtureSql());
  // With the parameter file removed, the next run starts without one.
  std::remove(parameterFile.c_str());
}

std::vector<std::pair<std::string, std::string>> LostConnectionTest::environment(
    const std::vector<std::pair<std::string, std::string>>& more) const {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"MYSQL_TCP_PORT", std::to_string(forwarder->port())}};
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

std::unique_ptr<AsyncProcess> LostConnectionTest::start(
    const char* program, const std::vector<std::pair<std::string, std::string>>& more) {
  // The shell truncates errorsFile ($0) and sends standard error there, then execs the program
  // with ini, source and parameterFile. The started process thus becomes the program itself.
  return std::make_unique<AsyncProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", errorsFile, program, ini, source,
                               parameterFile},
      environment(more));
}

std::string LostConnectionTest::runSummary() const {
  const std::string errors = readFileBytes(errorsFile);
  // Takes the last summary line of the file. Without one the answer is empty, which a test can
  // compare directly.
  const std::size_t line = errors.rfind("zarnik: summary ");
  if (line == std::string::npos) return "";
  return withSecondsMasked(errors.substr(line));
}

void LostConnectionTest::killAndRestartServer() {
  server->stop(SIGKILL);
  server->start();
  connect();
}

std::string LostConnectionTest::holdCommitOnTheServer() {
  // The backup lock is taken before the forwarder releases the held COMMIT. The COMMIT therefore
  // reaches the server only once commits are blocked, and shows in the process list as waiting.
  locker->exec("BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT");
  forwarder->release();
  EXPECT_TRUE(db->waitForRow(kHeldCommit));
  const auto held = db->query(kHeldCommit);
  // Empty when the wait for the held COMMIT timed out.
  return held.empty() ? "" : held[0][0].value_or("");
}

bool LostConnectionTest::noSessionOfTheProgramLeft() {
  // Counts sessions of the test account other than db's own (CONNECTION_ID()) and locker's.
  const std::string others = "SELECT 1 FROM information_schema.PROCESSLIST WHERE USER = '" +
                             std::string(std::getenv("ZARNIK_TEST_USER")) +
                             "' AND ID NOT IN (CONNECTION_ID(), " +
                             locker->query("SELECT CONNECTION_ID()")[0][0].value_or("0") + ")";
  // The process list is read anew by each query: short polls see it change.
  const bool alone = pollUntil([&] { return db->query(others).empty(); }, std::chrono::seconds(30),
                               std::chrono::milliseconds(50));
  forwarder->closeLeftOpen();
  return alone;
}
