// TLS as the administrator sets it up: certificates made here with openssl
// (a CA, and a server certificate for 127.0.0.1 and localhost), a server of
// the test's own that requires secure transport, and the client settings in
// the [zarnik] group of an option file in MYSQL_HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

void openssl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/openssl");
  const ProcessResult made = runProcess(arguments, {}, true);
  ASSERT_EQ(made.exitCode, 0) << made.errors;
}

// A CA of its own (NAME.pem, NAME-key.pem) in dir.
void makeCa(const TempDir& dir, const std::string& name) {
  openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name, "-keyout",
           dir.file(name + "-key.pem"), "-out", dir.file(name + ".pem")});
}

// server.pem and server-key.pem, signed by the CA "ca", for both loopback
// names the program may be given.
void makeServerCertificate(const TempDir& dir) {
  openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
           dir.file("server-key.pem"), "-out", dir.file("server.csr")});
  const std::string extensions = dir.write("server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  openssl({"x509", "-req", "-days", "2", "-in", dir.file("server.csr"), "-CA", dir.file("ca.pem"), "-CAkey",
           dir.file("ca-key.pem"), "-CAcreateserial", "-extfile", extensions, "-out",
           dir.file("server.pem")});
}

constexpr char kBookingRows[] =
    "SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst FROM qvs_test.QVS321BCH";

// One server with TLS for the whole suite: making keys and starting a
// server take seconds.
class Tls : public ImportRunTest {
 protected:
  static void SetUpTestSuite() {
    useOwnClientOptionFolder();
    if (!testServerAvailable()) return;
    certificates = new TempDir;
    makeCa(*certificates, "ca");
    makeCa(*certificates, "other-ca");
    makeServerCertificate(*certificates);
    serverDir = new TempDir;
    server = new OwnServer(
        serverDir->path(), 30,
        {"--ssl-ca=" + certificates->file("ca.pem"), "--ssl-cert=" + certificates->file("server.pem"),
         "--ssl-key=" + certificates->file("server-key.pem"), "--require-secure-transport=ON"});
  }
  static void TearDownTestSuite() {
    delete server;
    delete serverDir;
    delete certificates;
    server = nullptr;
  }

  void SetUp() override {
    ImportRunTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(server, nullptr);
    // The shared server's tables get the fixture too: the run without TLS
    // that a TLS run is compared with lands there.
    db->exec(standardFixtureSql());
    // The second connection to the TLS server goes over its socket, which
    // needs no TLS; db and the runs without TLS stay on the shared server.
    const std::string sharedSocket = std::getenv("ZARNIK_TEST_SOCKET");
    const std::string sharedPort = std::getenv("ZARNIK_TEST_PORT");
    server->useForTestConnections();
    tlsDb = std::make_unique<TestDatabase>();
    setenv("ZARNIK_TEST_SOCKET", sharedSocket.c_str(), 1);
    setenv("ZARNIK_TEST_PORT", sharedPort.c_str(), 1);
    tlsDb->resetSchema();
    tlsDb->exec(standardFixtureSql());
    // Over TCP, where the server requires TLS.
    tcpIni = dir.write("TCP.INI", testConfigFileText("127.0.0.1"));
  }

  // The environment of a run against the TLS server whose option file in
  // MYSQL_HOME holds optionFile.
  Environment tlsEnvironment(const std::string& optionFile) {
    const std::string home = dir.file("mysql-home");
    std::filesystem::create_directories(home);
    dir.write("mysql-home/my.cnf", optionFile);
    Environment environment = server->environment();
    environment.emplace_back("MYSQL_HOME", home);
    environment.emplace_back("MARIADB_HOME", home);
    return environment;
  }

  static TempDir* certificates;
  static TempDir* serverDir;
  static OwnServer* server;
  std::unique_ptr<TestDatabase> tlsDb;
  std::string tcpIni;
};

TempDir* Tls::certificates = nullptr;
TempDir* Tls::serverDir = nullptr;
OwnServer* Tls::server = nullptr;

// The import of the standard fixture's bookings, one of which fails as a
// duplicate and writes a log row.
std::string sourceBytes() {
  return bookingLine("150324", "081510", "B100", "12") + bookingLine("150324", "081520", "B100", "13") +
         bookingLine("160324", "070000", "B200", "13");
}

constexpr char kExpectedConsole[] =
    "zarnik: Start.\n"
    "[1]: <150324>, <081510>, <B100>, <12> eingelesen.\n"
    "Personalnummer: <1001>\n"
    "Kostenstelle: <KST-4711>\n"
    "[2]: <150324>, <081520>, <B100>, <13> eingelesen.\n"
    "Personalnummer: <1001>\n"
    "Kostenstelle: <KST-0815>\n"
    "[3]: <160324>, <070000>, <B200>, <13> eingelesen.\n"
    "Personalnummer: <1002>\n"
    "Kostenstelle: <KST-0815>\n"
    "Sortierte Liste:\n"
    "1001,15.03.2024\n"
    "1001,15.03.2024\n"
    "1002,16.03.2024\n"
    "Fehler beim Einfuegen der Buchung in Qvs321Bch (1062)\n";

TEST_F(Tls, AVerifiedImportLandsExactlyAsWithoutTls) {
  const std::string verified =
      "[zarnik]\nssl-ca = " + certificates->file("ca.pem") + "\nssl-verify-server-cert\n";
  const std::string source = dir.write("ksw.txt", sourceBytes());

  // Without TLS, on the shared server.
  const std::string plainParameters = dir.file("plain.prm");
  const ProcessResult plain =
      runProcess({ZARNIK_BINARY, ini, source, plainParameters}, testServerEnvironment());
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  ASSERT_EQ(plain.output.substr(0, sizeof kExpectedConsole - 1), kExpectedConsole);

  // With TLS, over TCP to the server that requires it.
  const ProcessResult secure =
      runProcess({ZARNIK_BINARY, tcpIni, source, parameterFile}, tlsEnvironment(verified));
  EXPECT_EQ(secure.exitCode, 0) << secure.output;
  EXPECT_EQ(secure.output, plain.output);
  EXPECT_EQ(tlsDb->rowsText(std::string(kBookingRows) + " ORDER BY BchUhr"),
            "1001|2024-03-15|2024-03-15 08:15:00|25|KSW|KST-4711\n"
            "1002|2024-03-16|2024-03-16 07:00:00|25|KSW|KST-0815\n");
  EXPECT_EQ(tlsDb->rowsText(std::string(kBookingRows) + " ORDER BY BchUhr"),
            db->rowsText(std::string(kBookingRows) + " ORDER BY BchUhr"));
  EXPECT_EQ(tlsDb->rowsText("SELECT LogPnr, LogTTxt, LogSTxt FROM QVSYSTEM.Qvs001Log"),
            db->rowsText("SELECT LogPnr, LogTTxt, LogSTxt FROM QVSYSTEM.Qvs001Log"));
  EXPECT_EQ(readFileBytes(parameterFile), readFileBytes(plainParameters));
  EXPECT_EQ(readFileBytes(parameterFile),
            "QVS_TEST            ,1001    ,15.03.2024\r\n"
            "QVS_TEST            ,1002    ,16.03.2024\r\n");

  // The server sees a session opened the same way encrypted.
  const ProcessResult cipher = runProcess({ZARNIK_SESSION_CIPHER_BINARY, tcpIni}, tlsEnvironment(verified));
  EXPECT_EQ(cipher.exitCode, 0);
  EXPECT_EQ(cipher.output.rfind("Ssl_cipher=", 0), 0u) << cipher.output;
  EXPECT_GT(cipher.output.size(), std::string("Ssl_cipher=\n").size()) << cipher.output;
}

TEST_F(Tls, RefusedConnectionsWriteNothing) {
  const struct {
    const char* name;
    std::string optionFile;
    const char* expected;
  } cases[] = {
      // The server's certificate is not signed by this CA.
      {"a wrong CA", "[zarnik]\nssl-ca=" + certificates->file("other-ca.pem") + "\nssl-verify-server-cert\n",
       "zarnik: Start.\ndbConnect_Error: 2026\n"},
      // Verifying asks for TLS, so the certificate is checked, here against
      // the system's CAs, which did not sign it; in clear the server would
      // refuse the account with 1045.
      {"verification alone", "[zarnik]\nssl-verify-server-cert\n", "zarnik: Start.\ndbConnect_Error: 2026\n"},
      // Without TLS the server refuses the account over TCP.
      {"no TLS settings", "", "zarnik: Start.\ndbConnect_Error: 1045\n"},
      {"TLS switched off", "[client]\nssl-ca=" + certificates->file("ca.pem") + "\n[zarnik]\nskip-ssl\n",
       "zarnik: Start.\ndbConnect_Error: 1045\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result =
        runProcess({ZARNIK_BINARY, tcpIni, dir.write("ksw.txt", sourceBytes()), parameterFile},
                   tlsEnvironment(c.optionFile));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, c.expected);
    EXPECT_EQ(tlsDb->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH"), "0\n");
    EXPECT_EQ(tlsDb->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log"), "0\n");
    EXPECT_FALSE(fileExists(parameterFile));
  }
}

// The client library would go on in clear with a server that offers no
// TLS, unless the certificate is verified: asked for, TLS is not given up.
TEST_F(Tls, AServerWithoutTlsIsRefusedWhenTlsIsAskedFor) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::filesystem::create_directories(dir.file("mysql-home"));
    dir.write("mysql-home/my.cnf", "[zarnik]\nssl\n");
    Environment environment = testServerEnvironment();
    environment.emplace_back("MYSQL_HOME", dir.file("mysql-home"));
    environment.emplace_back("MARIADB_HOME", dir.file("mysql-home"));
    const ProcessResult result = runProcess({ZARNIK_BINARY, dir.write("HOST.INI", testConfigFileText(host)),
                                             dir.write("ksw.txt", sourceBytes()), parameterFile},
                                            environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "zarnik: Start.\ndbConnect_Error: 2026\n");
    EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH"), "0\n");
    EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log"), "0\n");
    EXPECT_FALSE(fileExists(parameterFile));
  }
}

TEST_F(Tls, ZarnikCheckConnectsTheSameWay) {
  const std::string verified =
      "[client]\nssl-ca=" + certificates->file("ca.pem") + "\n[zarnik]\nssl-verify-server-cert\n";
  const ProcessResult result = runProcess(
      {ZARNIK_CHECK_BINARY, tcpIni, dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12"))},
      tlsEnvironment(verified), true);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            "record\tdate\ttime\tbadge\tworkstation\tpersonnel_number\tschema\tcost_centre\tfindings\n"
            "1\t150324\t081510\tB100\t12\t1001\tQVS_TEST\tKST-4711\tok\n");
}

}  // namespace
