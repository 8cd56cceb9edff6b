// zarnik-config check: whether zarnik can use a configuration file (exit
// code 0) or would stop on it (1, one line per problem), the warnings about
// TLS settings that cannot work, and with --connect what the test server
// answers a connection made as zarnik makes it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"
#include "tools/config_file.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// An enciphered value, as a configuration file holds it.
std::string enciphered(const std::string& plain) {
  std::string hex;
  // A failed encipherment counts as a test failure here, yet the function still returns hex, so
  // the table of cases is still built and each case runs.
  EXPECT_TRUE(encipherValue(plain, hex));
  return hex;
}

std::string entry(const std::string& group, const std::string& numberAndKey, const std::string& hex) {
  return ";" + group + ";\r\n" + numberAndKey + ";" + hex + "\r\n";
}

// The environment of a check: the option files of home (none unless
// written) and the test server's socket and port.
Environment checkEnvironment(const TempDir& dir) {
  // home is created here because the tool looks for option files under HOME, MYSQL_HOME and
  // MARIADB_HOME. An empty folder holds none, and a test that writes home/my.cnf relies on the
  // folder being there.
  const std::string home = dir.file("home");
  std::filesystem::create_directories(home);
  Environment environment = {{"HOME", home}, {"MYSQL_HOME", home}, {"MARIADB_HOME", home}};
  for (const auto& entry : testServerEnvironment()) environment.push_back(entry);
  return environment;
}

// environment with name set to value, in place of what it had.
Environment with(Environment environment, const std::string& name, const std::string& value) {
  // Every entry of that name gets the value. A name the list does not hold is not added, so the
  // list then comes back unchanged.
  for (auto& [entryName, entryValue] : environment) {
    if (entryName == name) entryValue = value;
  }
  return environment;
}

ProcessResult check(const std::vector<std::string>& arguments, const Environment& environment) {
  // The command line is the binary, then check, then the test's arguments. The environment passed
  // on is one built by checkEnvironment or with(), which is how each case sets the home folders
  // and the server's socket and port.
  std::vector<std::string> command = {ZARNIK_CONFIG_BINARY, "check"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProcess(command, environment, true);
}

// Files zarnik can use, with warnings or without, and files it stops on or
// cannot connect with: one line each, and the exit code that says which.
TEST(ZarnikConfigCheck, SaysWhetherZarnikCanUseTheFile) {
  TempDir dir;
  const std::string written = entry("DATENBANK", "1;NET8", enciphered("localhost")) +
                              entry("DATENBANK", "2;SCHEMA", enciphered("qvs_demo;")) +
                              entry("DATENBANK", "3;LOGIN", enciphered("zarnik")) +
                              entry("DATENBANK", "4;PASS", enciphered("Kst-2026"));
  const struct {
    const char* name;
    std::string file;  // empty: no file
    int exitCode;
    std::string out;  // PATH for the file's path
  } cases[] = {
      {"a file as zarnik-config write writes it", written, 0,
       "zarnik can use PATH (--connect tries the connection)\n"},
      {"the product's sample file", readFileBytes(ZARNIK_SOURCE_DIR "/tests/data/sample.ini"), 0,
       "zarnik can use PATH (--connect tries the connection)\n"},
      {"an account without a password",
       written.substr(0, written.rfind(";DATENBANK;")) + entry("DATENBANK", "4;PASS", ""), 0,
       // The reader takes the rest of the line for an empty value field.
       "warning: lines 7-8 (PASS): the value is not whole blocks of 16 upper-case hexadecimal digits\n"
       "zarnik can use PATH (--connect tries the connection)\n"},
      {"an entry taken for every key", entry("DATENBANK", "0;NET8", enciphered("localhost")) + written, 0,
       "warning: lines 1-2 (NET8): the number 0: every lookup that reaches this entry takes it\n"
       "zarnik can use PATH (--connect tries the connection)\n"},
      {"no file", "", 1,
       "error: PATH cannot be opened: zarnik stops with \"ORVANTIS.INI not found\"\n"
       "zarnik cannot use PATH\n"},
      {"a value too long and keys without an entry", entry("DATENBANK", "1;NET8", std::string(202, '0')), 1,
       "error: NET8 (line 2): the value is longer than the reader takes: zarnik stops with "
       "\"Konfigurationswert zu lang: NET8\"\n"
       "error: SCHEMA: no entry: zarnik connects with an empty value\n"
       "error: LOGIN: no entry: zarnik connects with an empty value\n"
       "error: PASS: no entry: zarnik connects with an empty value\n"
       "warning: lines 1-2 (NET8): the value is longer than the reader takes\n"
       "zarnik cannot use PATH\n"},
      {"an empty host and a database name without its extra character",
       entry("DATENBANK", "1;NET8", "") + entry("DATENBANK", "2;SCHEMA", enciphered("q")) +
           written.substr(written.find(";DATENBANK;\r\n3;")),
       1,
       "error: NET8 (line 2): an empty value: zarnik connects without the host\n"
       "error: SCHEMA (line 4): an empty value: zarnik connects without the database\n"
       // The reader takes the rest of the line for an empty value field.
       "warning: lines 1-2 (NET8): the value is not whole blocks of 16 upper-case hexadecimal digits\n"
       "zarnik cannot use PATH\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file text stands for no file: missing.ini is never written, so the check has
    // nothing to open. Every other case writes ORVANTIS.INI in the same folder.
    const std::string path = c.file.empty() ? dir.file("missing.ini") : dir.write("ORVANTIS.INI", c.file);
    // The environment is built anew for each case, and nothing is written under home in this test,
    // so no option file there adds lines to the output.
    const ProcessResult result = check({path}, checkEnvironment(dir));
    EXPECT_EQ(result.exitCode, c.exitCode);
    std::string expected = c.out;
    // Each pass finds the first PATH left in expected and puts the file's path in its place, until
    // none is left. The path is known only after the write.
    for (std::size_t at; (at = expected.find("PATH")) != std::string::npos;) expected.replace(at, 4, path);
    EXPECT_EQ(result.output, expected);
    // Problems and the verdict both go to standard output; standard error stays empty even when
    // the exit code is 1.
    EXPECT_EQ(result.errors, "");
  }
}

// TLS settings that cannot work are warned about; they do not change the
// exit code, as the account that runs zarnik may read what this one cannot.
TEST(ZarnikConfigCheck, WarnsAboutTlsSettingsThatCannotWork) {
  TempDir dir;
  // The sample file is one zarnik can use, so the only lines before the verdict are the TLS
  // warnings of the option file.
  const std::string path =
      dir.write("ORVANTIS.INI", readFileBytes(ZARNIK_SOURCE_DIR "/tests/data/sample.ini"));
  // The CA file's text is no certificate; for these warnings only whether the file can be read
  // matters.
  const std::string ca = dir.write("ca.pem", "a CA certificate\n");
  // home/my.cnf is the option file under the HOME that checkEnvironment sets; its path replaces
  // OPTIONS in the expected text.
  const std::string options = dir.file("home/my.cnf");
  // Files that are not there are warned about once each, by path. Verification without a CA, and
  // verification under skip-ssl (reported as ssl in [zarnik]), are warned about by reason. A
  // readable CA with verification gives no warning at all.
  const struct {
    const char* name;
    std::string optionFile;
    std::string warnings;  // OPTIONS for the option file's path
  } cases[] = {
      {"a CA that can be read, verified", "[zarnik]\nssl-ca=" + ca + "\nssl-verify-server-cert\n", ""},
      {"a CA file that is not there", "[zarnik]\nssl-ca=" + dir.file("none.pem") + "\n",
       "warning: ssl-ca in OPTIONS [zarnik]: " + dir.file("none.pem") +
           " cannot be read: a connection as this user fails with dbConnect_Error: 2026\n"},
      {"a certificate and key that are not there",
       "[client]\nssl-cert=" + dir.file("c.pem") + "\nssl-key=" + dir.file("k.pem") + "\n",
       "warning: ssl-cert in OPTIONS [client]: " + dir.file("c.pem") +
           " cannot be read: a connection as this user fails with dbConnect_Error: 2026\n"
           "warning: ssl-key in OPTIONS [client]: " +
           dir.file("k.pem") +
           " cannot be read: a connection as this user fails with dbConnect_Error: 2026\n"},
      {"verification without a CA", "[zarnik]\nssl\nssl-verify-server-cert\n",
       "warning: ssl-verify-server-cert without ssl-ca or ssl-capath: the server's certificate must be "
       "signed "
       "by one of the system's CA certificates, or the connection fails with dbConnect_Error: 2026\n"},
      {"verification with TLS switched off", "[client]\nssl-verify-server-cert\n[zarnik]\nskip-ssl\n",
       "warning: ssl-verify-server-cert in OPTIONS [client], but TLS is switched off (ssl in OPTIONS "
       "[zarnik]): the connection is not encrypted and no certificate is verified\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // checkEnvironment creates home before the option file is written into it. Each case then
    // overwrites my.cnf, so only that case's settings are read.
    const Environment environment = checkEnvironment(dir);
    dir.write("home/my.cnf", c.optionFile);
    const ProcessResult result = check({path}, environment);
    // Every case exits 0: a warning does not make the file unusable.
    EXPECT_EQ(result.exitCode, 0);
    std::string expected = c.warnings + "zarnik can use " + path + " (--connect tries the connection)\n";
    // OPTIONS has seven letters, hence the length 7 in the replace.
    for (std::size_t at; (at = expected.find("OPTIONS")) != std::string::npos;) {
      expected.replace(at, 7, options);
    }
    EXPECT_EQ(result.output, expected);
  }
}

// A loopback port that nothing listens on: one the system just gave out
// and took back.
int closedPort() {
  // Binding to port 0 of the loopback address makes the system choose a free port, and getsockname
  // reads which one into address. The socket is closed without ever calling listen, so nothing
  // accepts connections on that port.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  // sin_port is in network byte order; ntohs turns it into the plain number that MYSQL_TCP_PORT
  // takes.
  return ntohs(address.sin_port);
}

// --connect connects as zarnik does and says what the server answered, and
// what the usual refusals mean for the one who set zarnik up.
TEST(ZarnikConfigCheck, ConnectsAsZarnikAndSaysWhatTheServerAnswered) {
  REQUIRE_TEST_SERVER();
  TestDatabase db;
  // DROP USER IF EXISTS lets CREATE USER succeed when the account is already there. The new
  // account has a password but no rights, which is what the 1044 case needs.
  db.exec(
      "DROP USER IF EXISTS 'zarnik_nodb'@'localhost'; CREATE USER 'zarnik_nodb'@'localhost' IDENTIFIED BY "
      "'Kst-2026'");
  TempDir dir;
  // The test account's password comes from the environment. It goes into the files of the cases
  // that are meant to log in.
  const std::string password = std::getenv("ZARNIK_TEST_PASSWORD");
  const Environment server = checkEnvironment(dir);
  // Each variant copies server and changes one variable: a socket path with no server behind it,
  // or a port that closedPort found free.
  const Environment noSocket = with(server, "MYSQL_UNIX_PORT", dir.file("no.sock"));
  const Environment noPort = with(server, "MYSQL_TCP_PORT", std::to_string(closedPort()));
  // Only the two home variables move to the tls folder while HOME stays on home, so the [zarnik]
  // ssl line of tls/my.cnf is what asks for TLS.
  const Environment tls = with(with(server, "MYSQL_HOME", dir.file("tls")), "MARIADB_HOME", dir.file("tls"));
  std::filesystem::create_directories(dir.file("tls"));
  dir.write("tls/my.cnf", "[zarnik]\nssl\n");  // the test server offers no TLS
  const struct {
    const char* name;
    std::string file;
    Environment environment;
    int exitCode;
    std::string begin;  // the output starts with it ...
    std::string end;    // ... and ends with it, PATH the file's path
  } cases[] = {
      {"the test account", configFileText("localhost", kTestTenantDatabase, "zarnik", password), server, 0,
       "connected: the server (",
       "took the account; not encrypted\nrights: the account has every right that sql/grants.sql grants for "
       "qvs_test\nzarnik can use PATH\n"},
      {"a wrong password", configFileText("localhost", kTestTenantDatabase, "zarnik", "wrong"), server, 1,
       "error: dbConnect_Error: 1045 (Access denied for user 'zarnik'@'localhost' (using password: YES)): "
       "the "
       "server refused LOGIN and PASS, or it requires TLS of the account and none was asked for ([zarnik] "
       "ssl-ca, ssl-verify-server-cert)\n",
       "zarnik cannot use PATH\n"},
      {"an account without rights on the database",
       configFileText("localhost", kTestTenantDatabase, "zarnik_nodb", "Kst-2026"), server, 1,
       "error: dbConnect_Error: 1044 (Access denied for user 'zarnik_nodb'@'localhost' to database "
       "'qvs_test'): the account has no rights on the database of SCHEMA: run sql/grants.sql for that "
       "database\n",
       "zarnik cannot use PATH\n"},
      {"a database that is not there", configFileText("localhost", "qvs_none", "zarnik", password), server, 1,
       "error: dbConnect_Error: 1049 (Unknown database 'qvs_none'): the database of SCHEMA does not exist on "
       "the server\n",
       "zarnik cannot use PATH\n"},
      {"no server at the socket", configFileText("localhost", kTestTenantDatabase, "zarnik", password),
       noSocket, 1,
       "error: dbConnect_Error: 2002 (Can't connect to local server through socket '" + dir.file("no.sock"),
       "): no server answers: at the socket for the host localhost, at the host of NET8 and the port for any "
       "other: is the server running, and are its socket and port those of the option files, MYSQL_UNIX_PORT "
       "or "
       "MYSQL_TCP_PORT?\nzarnik cannot use PATH\n"},
      {"no server at the port", configFileText("127.0.0.1", kTestTenantDatabase, "zarnik", password), noPort,
       1, "error: dbConnect_Error: 2002 (Can't connect to server on '127.0.0.1' (",
       "): no server answers: at the socket for the host localhost, at the host of NET8 and the port for any "
       "other: is the server running, and are its socket and port those of the option files, MYSQL_UNIX_PORT "
       "or "
       "MYSQL_TCP_PORT?\nzarnik cannot use PATH\n"},
      {"TLS from a server that offers none",
       configFileText("localhost", kTestTenantDatabase, "zarnik", password), tls, 1,
       "error: dbConnect_Error: 2026 (",
       "): TLS failed: the server's certificate is not signed by the ssl-ca given or is not made out to the "
       "host of NET8, a CA, certificate or key file cannot be read, or the server offers no TLS\n"
       "zarnik cannot use PATH\n"},
      {"a file zarnik stops on: no connection tried", entry("DATENBANK", "1;NET8", std::string(202, '0')),
       server, 1, "error: NET8 (line 2): the value is longer than the reader takes",
       "zarnik cannot use PATH\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same ORVANTIS.INI, so path, and with it the PATH substitution, is
    // the same every time.
    const std::string path = dir.write("ORVANTIS.INI", c.file);
    const ProcessResult result = check({path, "--connect"}, c.environment);
    std::string end = c.end;
    for (std::size_t at; (at = end.find("PATH")) != std::string::npos;) end.replace(at, 4, path);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    // rfind with start position 0 can only match at 0, so this checks that the output begins with
    // begin.
    EXPECT_EQ(result.output.rfind(c.begin, 0), 0u) << result.output;
    // This is an ASSERT because the subtraction on the next line would wrap around if the output
    // were shorter than end.
    ASSERT_GE(result.output.size(), end.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end) << result.output;
    // A case that must fail must not report a connection as made.
    if (c.exitCode != 0) {
      EXPECT_EQ(result.output.find("connected:"), std::string::npos) << result.output;
    }
    EXPECT_EQ(result.errors, "");
  }
  // Removes the account created at the start.
  db.exec("DROP USER 'zarnik_nodb'@'localhost'");
}

// No file, two files, --reveal, and --connect with a value all count as wrong usage: exit 2,
// nothing on standard output, and the usage text on standard error.
TEST(ZarnikConfigCheck, WrongUsageGivesExitCode2) {
  TempDir dir;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"a", "--reveal"}, {"a", "--connect=yes"}}) {
    const ProcessResult result = check(arguments, checkEnvironment(dir));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("usage: zarnik-config encipher\n"), std::string::npos) << result.errors;
  }
}

}  // namespace
