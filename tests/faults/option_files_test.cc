// The client option files beside the configuration file: which server a run
// reaches when they name a socket or port, and that none of their settings
// changes the single-byte texts. The files stand in MYSQL_HOME, which the
// program reads exactly as it reads /etc/mysql/my.cnf (the same reader, the
// same groups, one place later in the order), so no file of the machine is
// touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

class OptionFiles : public StandardImportRunTest {
 protected:
  // The environment of a run whose option file in MYSQL_HOME holds
  // optionFile, with MYSQL_UNIX_PORT and MYSQL_TCP_PORT as given (empty:
  // not set).
  Environment environment(const std::string& optionFile, const std::string& unixPort,
                          const std::string& tcpPort) {
    std::filesystem::create_directories(dir.file("mysql-home"));
    dir.write("mysql-home/my.cnf", optionFile);
    return {{"MYSQL_HOME", dir.file("mysql-home")},
            {"MARIADB_HOME", dir.file("mysql-home")},
            {"MYSQL_UNIX_PORT", unixPort},
            {"MYSQL_TCP_PORT", tcpPort}};
  }
};

TEST_F(OptionFiles, TheEnvironmentChoosesTheServerOverTheFilesSocketAndPort) {
  const std::string socket = std::getenv("ZARNIK_TEST_SOCKET");
  const std::string port = std::getenv("ZARNIK_TEST_PORT");
  const std::string noServer = dir.file("no-server.sock");
  // A loopback port that nothing listens on: the test server's own would
  // answer, any other might belong to another server of this machine.
  const std::string closedPort = "1";
  const std::string landed =
      "zarnik: Start.\n"
      "[1]: <150324>, <081510>, <B100>, <12> eingelesen.\n"
      "Personalnummer: <1001>\n"
      "Kostenstelle: <KST-4711>\n"
      "Sortierte Liste:\n"
      "1001,15.03.2024\n"
      "zarnik: Ende.\n";
  const struct {
    const char* name;
    const char* host;
    std::string optionFile;
    std::string unixPort;
    std::string tcpPort;
    std::string expected;
  } cases[] = {
      // Debian's /etc/mysql/my.cnf, word for word.
      {"Debian's socket, MYSQL_UNIX_PORT set", "localhost",
       "[client-server]\nsocket = /run/mysqld/mysqld.sock\n", socket, port, landed},
      {"a socket and port in every group, both variables set", "localhost",
       "[client]\nsocket=" + noServer + "\nport=" + closedPort + "\n[client-server]\nsocket=" + noServer +
           "\n[client-mariadb]\nsocket=" + noServer + "\n[zarnik]\nsocket=" + noServer +
           "\nport=" + closedPort + "\n",
       socket, port, landed},
      {"a port over TCP, MYSQL_TCP_PORT set", "127.0.0.1",
       "[client-server]\nsocket = /run/mysqld/mysqld.sock\nport = " + closedPort + "\n", socket, port,
       landed},
      // Without the variables the files decide: they are read.
      {"the file's socket, no variable", "localhost", "[zarnik]\nsocket=" + socket + "\n", "", "", landed},
      {"the file's port, no variable", "127.0.0.1", "[client]\nport=" + port + "\n", "", "", landed},
      {"the file's socket without a server, no variable", "localhost", "[client]\nsocket=" + noServer + "\n",
       "", port, "zarnik: Start.\ndbConnect_Error: 2002\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->exec("DELETE FROM qvs_test.QVS321BCH");
    const std::string hostIni = dir.write("HOST.INI", testConfigFileText(c.host));
    const ProcessResult result =
        runProcess({ZARNIK_BINARY, hostIni,
                    dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12")), parameterFile},
                   environment(c.optionFile, c.unixPort, c.tcpPort));
    EXPECT_EQ(result.output, c.expected);
    EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH"), c.expected == landed ? "1\n" : "0\n");
  }
}

// An option file's character set, user, password, host and database are
// not taken: the configuration file gives the four connection values, and
// the connection stays latin1, so bytes from 0x80 on land unchanged in the
// rows, on the console and in the parameter file.
TEST_F(OptionFiles, TheirCharacterSetAndCredentialsAreNotTaken) {
  db->exec(
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('\xC4\x34\x37\x31\x31', '2020-01-01', NULL, 0, '10\xF6', "
      "'L\xE4', 'M\xFC');"
      "INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L\xE4', 'M\xFC', 0, 0, 'M\xC4RZ');"
      "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('14', 0, 'KST-M\xF6nch-\xDF\xFF\x80')");
  const std::string optionFile =
      "[client]\ndefault-character-set=utf8mb4\nuser=nobody\npassword=wrong\nhost=192.0.2.1\n"
      "database=mysql\n[zarnik]\ndefault-character-set=utf8mb4\n";
  const std::string badge =
      "\xC4"
      "4711";
  const ProcessResult result =
      runProcess({ZARNIK_BINARY, ini, dir.write("ksw.txt", bookingLine("150324", "081510", badge, "14")),
                  parameterFile, "Wechsel-\xD6"},
                 environment(optionFile, std::getenv("ZARNIK_TEST_SOCKET"), std::getenv("ZARNIK_TEST_PORT")));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            "zarnik: Start.\n"
            "Kostenstellenwechsel-Bezeichner: <Wechsel-\xD6>\n"
            "[1]: <150324>, <081510>, <\xC4"
            "4711>, <14> eingelesen.\n"
            "Personalnummer: <10\xF6>\n"
            "Kostenstelle: <KST-M\xF6nch-\xDF\xFF\x80>\n"
            "Sortierte Liste:\n"
            "10\xF6,15.03.2024\n"
            "zarnik: Ende.\n");
  EXPECT_EQ(db->rowsText("SELECT BchPnr, BchFcd, BchKst, HEX(BchKst) FROM qvs_test.QVS321BCH"),
            "10\xF6|Wechsel-\xD6|KST-M\xF6nch-\xDF\xFF\x80|4B53542D4DF66E63682DDFFF80\n");
  EXPECT_EQ(readFileBytes(parameterFile), "M\xC4RZ                ,10\xF6     ,15.03.2024\r\n");
}

}  // namespace
