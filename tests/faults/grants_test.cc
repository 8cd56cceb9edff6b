// The grant list of sql/grants.sql is all the program needs: a user with
// exactly those rights runs a whole import, a failed insert and its log row
// included, and makes a lost connection again, ending the lost session and
// reading back what its COMMIT stored.
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Runs statements as the test server's root, who alone may grant rights.
void asRoot(const std::string& statements) {
  MYSQL* connection = mysql_init(nullptr);
  if (mysql_real_connect(connection, "localhost", "root", nullptr, nullptr, 0,
                         std::getenv("ZARNIK_TEST_SOCKET"), CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "root connection failed: " << mysql_error(connection);
  } else if (mysql_query(connection, statements.c_str()) != 0) {
    ADD_FAILURE() << "as root: " << mysql_error(connection) << "\n" << statements;
  } else {
    do {
      if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
    } while (mysql_next_result(connection) == 0);
    if (mysql_errno(connection) != 0) ADD_FAILURE() << "as root: " << mysql_error(connection);
  }
  mysql_close(connection);
}

// A user with the rights of sql/grants.sql and no others, on the local
// socket and over loopback TCP, for the length of a test.
class GrantList : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->exec(standardFixtureSql());
    for (const char* host : {"localhost", "127.0.0.1"}) {
      const std::string user = std::string("'zarnik_least'@'") + host + "'";
      asRoot("DROP USER IF EXISTS " + user + "; CREATE USER " + user + " IDENTIFIED BY 'Kst-2026'");
      asRoot(replaceAll(replaceAll(readFileBytes(ZARNIK_SOURCE_DIR "/sql/grants.sql"), "@TENANT_DATABASE@",
                                   kTestTenantDatabase),
                        "@IMPORT_USER@", user));
      const std::string grants = db->rowsText("SHOW GRANTS FOR " + user);
      EXPECT_EQ(grants.find("ALL PRIVILEGES"), std::string::npos) << grants;
    }
    source = dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12") +
                                      bookingLine("150324", "081520", "B100", "12") +
                                      bookingLine("160324", "100000", "B200", "13"));
    parameterFile = dir.file("wkr.prm");
  }
  void TearDown() override {
    asRoot("DROP USER IF EXISTS 'zarnik_least'@'localhost'; DROP USER IF EXISTS 'zarnik_least'@'127.0.0.1'");
    DatabaseTest::TearDown();
  }

  std::string ini(const char* host) {
    return dir.write("ORVANTIS.INI", configFileText(host, kTestTenantDatabase, "zarnik_least", "Kst-2026"));
  }

  // What a complete run of source leaves.
  void expectCompleteImport(const ProcessResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Personalnummer: <1002>\nKostenstelle: <KST-0815>\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("- Number: -1062\n- Code  : Qvs321Bch\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("zarnik: Ende.\n"), std::string::npos) << result.output;
    EXPECT_EQ(db->rowsText("SELECT BchPnr, BchUhr, BchKst FROM qvs_test.QVS321BCH ORDER BY BchPnr"),
              "1001|2024-03-15 08:15:00|KST-4711\n1002|2024-03-16 10:00:00|KST-0815\n");
    EXPECT_EQ(db->rowsText("SELECT LogPnr, LogTTxt, LogSErr FROM QVSYSTEM.Qvs001Log"),
              "1001|Fehler beim Einfuegen der Buchung|1062\n");
    EXPECT_EQ(readFileBytes(parameterFile),
              "QVS_TEST            ,1001    ,15.03.2024\r\n"
              "QVS_TEST            ,1002    ,16.03.2024\r\n");
  }

  TempDir dir;
  std::string source;
  std::string parameterFile;
};

TEST_F(GrantList, IsEnoughForACompleteImportWithAFailedInsert) {
  expectCompleteImport(
      runProcess({ZARNIK_BINARY, ini("localhost"), source, parameterFile}, testServerEnvironment()));
}

// The connection is cut where a run reads back each kind of row: after the
// server committed a failed insert's log row, and before the final COMMIT,
// which leaves the lost session holding the last booking's row until the
// new session ends it.
TEST_F(GrantList, IsEnoughForARunThatMakesItsConnectionAgain) {
  const struct {
    int commit;
    PacketForwarder::Action action;
  } cases[] = {{1, PacketForwarder::Action::kCutAfterAnswer}, {2, PacketForwarder::Action::kCutBefore}};
  for (const auto& c : cases) {
    SCOPED_TRACE("COMMIT " + std::to_string(c.commit));
    db->exec("DELETE FROM qvs_test.QVS321BCH; DELETE FROM QVSYSTEM.Qvs001Log");
    std::remove(parameterFile.c_str());
    PacketForwarder forwarder(std::atoi(std::getenv("ZARNIK_TEST_PORT")));
    forwarder.arm("COMMIT", c.commit, c.action);
    const ProcessResult result = runProcess({ZARNIK_BINARY, ini("127.0.0.1"), source, parameterFile},
                                            {{"MYSQL_TCP_PORT", std::to_string(forwarder.port())}});
    EXPECT_TRUE(forwarder.waitUntilMet(std::chrono::seconds(0)));
    EXPECT_NE(result.output.find("Verbindung wieder aufgebaut: "), std::string::npos) << result.output;
    expectCompleteImport(result);
  }
}

}  // namespace
