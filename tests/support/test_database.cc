/*
 * Test support for the server that the environment variables name: a second MySQL client
 * connection (TestDatabase) that runs set-up statements and reads rows back, reporting every
 * failure as a non-fatal gtest failure. Its tables are rebuilt from the sql/ files, optionally in
 * another character set. Configuration file texts are built with enciphered values. One
 * process-wide ServerSession is opened at most once and rolled back before each test's schema
 * reset and after each test. DatabaseTest::SetUp checks for a server, rolls back, then resets the
 * schema; SessionTest adds opening the session.
 */
#include "tests/support/test_database.h"

#include <mysql.h>

#include <cstdlib>
#include <filesystem>

#include "config/value_cipher.h"
#include "session/server_session.h"
#include "tests/support/bounded_poll.h"
#include "tests/support/temp_dir.h"

namespace {

// An unset variable gives an empty string, which testServerAvailable takes as no server.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string encipher(std::string_view plain) {
  const std::string text(plain);
  // The buffer gets 16 bytes per started group of 8 input bytes, plus a whole group more on an
  // exact multiple, plus a terminator: 5 bytes give 17, 8 bytes give 33.
  std::vector<char> hex(16 * (text.size() / 8 + 1) + 1);
  encryptConfigValue(text.c_str(), hex.data(), hex.size(), kConfigKeyText);
  return hex.data();
}

}  // namespace

void useOwnClientOptionFolder() {
  // Made on the first call only, so every REQUIRE_TEST_SERVER points the variables at the same
  // folder.
  static const TempDir folder;
  for (const char* name : {"HOME", "MYSQL_HOME", "MARIADB_HOME"}) setenv(name, folder.path().c_str(), 1);
}

void asServerRoot(const std::string& socket, const std::string& statements) {
  MYSQL* connection = mysql_init(nullptr);
  if (mysql_real_connect(connection, "localhost", "root", nullptr, nullptr, 0, socket.c_str(),
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "root connection failed: " << mysql_error(connection);
  } else if (mysql_query(connection, statements.c_str()) != 0) {
    ADD_FAILURE() << "as root: " << mysql_error(connection) << "\n" << statements;
  } else {
    // Every result of a multi-statement must be stored and freed before the connection takes
    // another statement. mysql_next_result returns -1 when none is left and above 0 when a later
    // statement failed; mysql_errno tells the two apart.
    do {
      if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
    } while (mysql_next_result(connection) == 0);
    if (mysql_errno(connection) != 0) ADD_FAILURE() << "as root: " << mysql_error(connection);
  }
  mysql_close(connection);
}

bool testServerAvailable() { return !environmentValue("ZARNIK_TEST_SOCKET").empty(); }

TestDatabase::TestDatabase()
    : TestDatabase(environmentValue("ZARNIK_TEST_SOCKET"), environmentValue("ZARNIK_TEST_USER"),
                   environmentValue("ZARNIK_TEST_PASSWORD")) {}

TestDatabase::TestDatabase(const std::string& socket, const std::string& user, const std::string& password) {
  connection_ = mysql_init(nullptr);
  if (mysql_real_connect(connection_, "localhost", user.c_str(), password.c_str(), nullptr, 0, socket.c_str(),
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "test connection failed: " << mysql_error(connection_);
  }
  // The result is not checked: after a failed connect this statement fails as well, without a
  // second report.
  mysql_query(connection_, "SET NAMES latin1");
}

TestDatabase::~TestDatabase() { mysql_close(connection_); }

void TestDatabase::exec(std::string_view sql) {
  // The explicit length is needed because a string_view need not end in a NUL.
  if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "statement failed (" << mysql_errno(connection_) << "): " << mysql_error(connection_)
                  << "\n"
                  << sql;
    return;
  }
  do {
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result != nullptr) mysql_free_result(result);
  } while (mysql_next_result(connection_) == 0);
  if (mysql_errno(connection_) != 0) {
    ADD_FAILURE() << "statement failed (" << mysql_errno(connection_) << "): " << mysql_error(connection_);
  }
}

// Only the first result is read. A failed statement, or one without a result set, gives no rows.
std::vector<DbRowTexts> TestDatabase::query(std::string_view sql) {
  std::vector<DbRowTexts> rows;
  if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "query failed: " << mysql_error(connection_) << "\n" << sql;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(connection_);
  if (result == nullptr) return rows;
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    DbRowTexts texts;
    for (unsigned i = 0; i < columns; ++i) {
      // SQL NULL becomes nullopt, unlike an empty string; lengths keep bytes after an embedded
      // NUL.
      if (row[i] == nullptr) {
        texts.emplace_back(std::nullopt);
      } else {
        texts.emplace_back(std::string(row[i], lengths[i]));
      }
    }
    rows.push_back(std::move(texts));
  }
  mysql_free_result(result);
  return rows;
}

void TestDatabase::waitUntilAlone(std::chrono::seconds timeout) {
  std::string others;
  // The process list is read anew by each query: short polls see it change.
  if (pollUntil(
          [&] {
            // Kept from the last poll so the failure message lists the sessions that stayed.
            // Server threads and this connection are left out.
            others = rowsText(
                "SELECT ID, USER, COMMAND FROM information_schema.PROCESSLIST "
                "WHERE ID <> CONNECTION_ID() AND COMMAND NOT IN ('Daemon', 'Binlog Dump') "
                "AND USER NOT IN ('system user', 'event_scheduler')");
            return others.empty();
          },
          timeout, std::chrono::milliseconds(20))) {
    return;
  }
  ADD_FAILURE() << "other sessions still there:\n" << others;
}

bool TestDatabase::waitForRow(const std::string& sql, std::chrono::seconds timeout) {
  // Each poll runs the query anew; a failing query adds a test failure and counts as no row.
  return pollUntil([&] { return !query(sql).empty(); }, timeout);
}

std::string TestDatabase::rowsText(std::string_view sql) {
  std::string text;
  for (const DbRowTexts& row : query(sql)) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += '|';
      // A row {"1", nullopt} gives "1|NULL", the same as a text "NULL" would.
      text += row[i].value_or("NULL");
    }
    text += '\n';
  }
  return text;
}

namespace {

// The statements of a file of sql/, its tables in characterSet.
std::string schemaSql(const char* path, std::string_view characterSet) {
  std::string sql = readFileBytes(path);
  const std::string_view latin1 = "CHARACTER SET latin1";
  const std::string replacement = "CHARACTER SET " + std::string(characterSet);
  for (std::size_t at = sql.find(latin1); at != std::string::npos; at = sql.find(latin1, at)) {
    sql.replace(at, latin1.size(), replacement);
    // Searching on after the replacement stops an endless loop when characterSet is latin1 itself:
    // the same text would be found again at the same place.
    at += replacement.size();
  }
  return sql;
}

}  // namespace

void TestDatabase::resetSchema(const std::string& tenantDatabase, std::string_view characterSet) {
  // The tenant database itself stays: a session connected to it keeps it as
  // its current database.
  exec("DROP DATABASE IF EXISTS QVSYSTEM");
  exec(schemaSql(ZARNIK_SOURCE_DIR "/sql/qvsystem.sql", characterSet));
  // The name goes into the statement unquoted.
  exec("CREATE DATABASE IF NOT EXISTS " + tenantDatabase + " CHARACTER SET " + std::string(characterSet));
  exec("USE " + tenantDatabase);
  // Dropped one by one because the tenant database is kept.
  exec("DROP TABLE IF EXISTS O1003KSTSTELLE, QVS321BCH");
  exec(schemaSql(ZARNIK_SOURCE_DIR "/sql/tenant.sql", characterSet));
}

std::string configFileText(std::string_view host, std::string_view database, std::string_view user,
                           std::string_view password) {
  std::string text;
  auto entry = [&text](int number, std::string_view key, std::string_view plain) {
    text += ";DATENBANK;\r\n";
    text += std::to_string(number) + ";" + std::string(key) + ";" + encipher(plain) + "\r\n";
  };
  entry(1, "NET8", host);
  // The ";" is the extra last character that the program drops.
  entry(2, "SCHEMA", std::string(database) + ";");
  entry(3, "LOGIN", user);
  entry(4, "PASS", password);
  return text;
}

std::string testConfigFileText(std::string_view host) {
  return configFileText(host, kTestTenantDatabase, environmentValue("ZARNIK_TEST_USER"),
                        environmentValue("ZARNIK_TEST_PASSWORD"));
}

std::vector<std::pair<std::string, std::string>> testServerEnvironment() {
  return {{"MYSQL_UNIX_PORT", environmentValue("ZARNIK_TEST_SOCKET")},
          {"MYSQL_TCP_PORT", environmentValue("ZARNIK_TEST_PORT")}};
}

std::vector<std::pair<std::string, std::string>> optionFileEnvironment(const std::string& folder,
                                                                       const std::string& optionFile) {
  std::filesystem::create_directories(folder);
  writeFileBytes(folder + "/my.cnf", optionFile);
  return {{"MYSQL_HOME", folder}, {"MARIADB_HOME", folder}};
}

namespace {
// Becomes true only after a connect that returned 0; after a failed one, the next openTestSession
// tries again.
bool sessionOpen = false;
}  // namespace

ServerSession& testSession() {
  // Never destroyed: cursors of tests may still hold its results when the
  // process ends.
  static ServerSession* session = new ServerSession;
  return *session;
}

void rollbackTestSession() {
  // Without an open session there is no transaction to end. The ROLLBACK's result is ignored.
  if (!sessionOpen) return;
  QueryCursor rollback("ROLLBACK");
  testSession().execute(rollback);
}

bool openTestSession() {
  if (!sessionOpen) {
    sessionOpen = testSession().connect(environmentValue("ZARNIK_TEST_USER").c_str(),
                                        environmentValue("ZARNIK_TEST_PASSWORD").c_str(), "localhost",
                                        kTestTenantDatabase) == 0;
  }
  return sessionOpen;
}

void DatabaseTest::SetUp() {
  REQUIRE_TEST_SERVER();
  // Rolled back before the schema reset, so that the session's open transaction does not stand in
  // the way of the drops.
  rollbackTestSession();
  db = std::make_unique<TestDatabase>();
  db->resetSchema();
}

void DatabaseTest::TearDown() { rollbackTestSession(); }

void SessionTest::SetUp() {
  DatabaseTest::SetUp();
  // The base SetUp may have skipped the test or failed it fatally; the session is then not opened.
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(openTestSession());
}
