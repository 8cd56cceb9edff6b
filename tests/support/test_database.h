// The throwaway test server that scripts/test starts, seen from the tests:
// a second connection for setting up tables and reading back what landed
// (only committed rows are visible to it), and configuration files that
// point the program at the server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/server_session.h"

struct st_mysql;

// True when scripts/test has started a server for this run.
bool testServerAvailable();

// Points HOME, MYSQL_HOME and MARIADB_HOME of this process and the programs
// it starts at an empty folder of its own, once, so that no option file of
// the machine's users (~/.my.cnf) reaches the tests' connections. The
// system files (/etc/mysql/my.cnf) are still read: MYSQL_UNIX_PORT and
// MYSQL_TCP_PORT win over their socket and port.
void useOwnClientOptionFolder();

// Skips the test without a server, or fails it when the run requires one.
#define REQUIRE_TEST_SERVER()                                                      \
  do {                                                                             \
    useOwnClientOptionFolder();                                                    \
    if (!testServerAvailable()) {                                                  \
      if (std::getenv("ZARNIK_REQUIRE_DB") != nullptr) FAIL() << "no test server"; \
      GTEST_SKIP() << "no test server (run scripts/test)";                         \
    }                                                                              \
  } while (false)

// Runs statements (several allowed) as root of the server at socket, who
// alone may create accounts and change global settings; a failure fails the
// test.
void asServerRoot(const std::string& socket, const std::string& statements);

// The tenant database that the tests' bookings land in.
inline constexpr char kTestTenantDatabase[] = "qvs_test";

using DbRowTexts = std::vector<std::optional<std::string>>;

class TestDatabase {
 public:
  TestDatabase();  // connects over the private socket as the test user
  // Connects over socket as user: another server than the test server.
  TestDatabase(const std::string& socket, const std::string& user, const std::string& password);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Runs one or more statements; a failure fails the test.
  void exec(std::string_view sql);
  std::vector<DbRowTexts> query(std::string_view sql);
  // The rows of sql as text, a line per row, columns joined by '|', NULL
  // written as NULL: for comparing with a plain expected text.
  std::string rowsText(std::string_view sql);
  // Polls until sql gives a row (tests/support/bounded_poll.h); false when
  // the timeout passes first.
  bool waitForRow(const std::string& sql, std::chrono::seconds timeout = std::chrono::seconds(180));

  // Waits until every other client session of the server has ended, and
  // fails the test when that takes longer than timeout. A program's
  // session outlives the program a little: the server finishes the last
  // statement (recording it in the performance schema, counting an
  // aborted client) only after the client has its answer.
  void waitUntilAlone(std::chrono::seconds timeout = std::chrono::seconds(120));

  // Creates QVSYSTEM and the tenant database's tables anew from sql/, in
  // characterSet instead of the files' latin1 when another is given.
  void resetSchema(const std::string& tenantDatabase = kTestTenantDatabase,
                   std::string_view characterSet = "latin1");

 private:
  st_mysql* connection_ = nullptr;
};

// The text of a configuration file (CR LF line ends) whose entries give the
// program these connection values. The database name is stored with the one
// extra last character that the program drops.
std::string configFileText(std::string_view host, std::string_view database, std::string_view user,
                           std::string_view password);

// The same for the test server and the test tenant database.
std::string testConfigFileText(std::string_view host = "localhost");

// The program's own session (session/server_session.h) of the test
// process, made once and kept to the end.
ServerSession& testSession();

// Opens testSession() to the test tenant database, once per process. False
// when it cannot.
bool openTestSession();
// Ends the transaction the session has open, if any, so that the second
// connection can drop and create its tables.
void rollbackTestSession();

// A test against the server with fresh tables: skipped (or failed when the
// run requires a server) without one.
class DatabaseTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<TestDatabase> db;
};

// A DatabaseTest that also has the program's own session open, for running
// the session's operations and statements in the test process.
class SessionTest : public DatabaseTest {
 protected:
  void SetUp() override;
};

// The environment entries that lead the program's connection to the test
// server (the client library's defaults for socket and port).
std::vector<std::pair<std::string, std::string>> testServerEnvironment();

// Writes optionFile as my.cnf into folder (created) and answers the
// environment entries that make a run read it: MYSQL_HOME and MARIADB_HOME,
// which the program reads as it reads /etc/mysql/my.cnf.
std::vector<std::pair<std::string, std::string>> optionFileEnvironment(const std::string& folder,
                                                                       const std::string& optionFile);
