/*
 * Tests readClientOptions on files written into a temporary directory. The checks cover which
 * files are read and in what order, which setting wins for each name, and how the accessors read
 * the results. The first test mixes includes, groups that are not taken, comments, quoting, name
 * prefixes and malformed lines. The second is a table of TLS cases, and the third checks that an
 * include loop ends.
 */
#include "config/client_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Every setting as "name=value (file [group])", value "-" for none.
std::string settingsText(const ClientOptions& options, const TempDir& dir) {
  std::string text;
  for (const auto& [name, setting] : options.settings) {
    std::string file = setting.file;
    // Removing the directory and its separator keeps the expected text independent of where the
    // temporary directory is.
    if (file.rfind(dir.path(), 0) == 0) file.erase(0, dir.path().size() + 1);
    // std::map iterates in name order, so the expected lines are alphabetical.
    text += name + "=" + setting.value.value_or("-") + " (" + file + " [" + setting.group + "])\n";
  }
  return text;
}

TEST(ClientOptions, TakesTheClientGroupsAndItsOwnLaterSettingsWinning) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("conf.d"));
  dir.write("conf.d/b.cnf", "[client]\nport=3307\n");
  dir.write("conf.d/a.cnf", "[client]\nport=3306\nsocket=/a.sock\n");
  // Not a .cnf file, so its port=1 never appears.
  dir.write("conf.d/ignored.txt", "[client]\nport=1\n");
  // The includedir comes after this file's socket line, so a.cnf's socket replaces it. The
  // [mysqld] ssl-ca is never taken.
  dir.write("system.cnf",
            "# Debian's file\n"
            "[client-server]\n"
            "socket = /run/mysqld/mysqld.sock\n"
            "!includedir " +
                dir.file("conf.d") +
                "\n"
                "[mysqld]\n"
                "ssl-ca=/server/ca.pem\n");
  // Read last: the escaped backslash becomes a single one, the [mysql] socket is ignored, the
  // blanks in "[ zarnik ]" are trimmed, and "skip-" and "= 1" are dropped.
  dir.write("home.cnf",
            "[client-mariadb]\n"
            "  ssl_ca = \"/my ca\\\\x.pem\"  \n"
            "; a comment\n"
            "[mysql]\n"
            "socket=/mysql-only.sock\n"
            "[ zarnik ]\n"
            "loose-ssl-verify-server-cert\n"
            "skip-ssl\n"
            "connect_timeout='7'\n"
            "skip-\n"
            "= 1\n"
            "password=secret\n");
  const ClientOptions options =
      readClientOptions({dir.file("missing.cnf"), dir.file("system.cnf"), dir.file("home.cnf")});
  EXPECT_EQ(options.filesRead, (std::vector<std::string>{dir.file("system.cnf"), dir.file("conf.d/a.cnf"),
                                                         dir.file("conf.d/b.cnf"), dir.file("home.cnf")}));
  EXPECT_EQ(settingsText(options, dir),
            "connect-timeout=7 (home.cnf [zarnik])\n"
            "password=secret (home.cnf [zarnik])\n"
            "port=3307 (conf.d/b.cnf [client])\n"
            "socket=/a.sock (conf.d/a.cnf [client])\n"
            "ssl=0 (home.cnf [zarnik])\n"
            "ssl-ca=/my ca\\x.pem (home.cnf [client-mariadb])\n"
            "ssl-verify-server-cert=- (home.cnf [zarnik])\n");
  EXPECT_EQ(options.port(), 3307u);
  EXPECT_EQ(options.connectTimeout(), 7u);
  EXPECT_TRUE(options.verifiesServerCertificate());
  // ssl=0 is set explicitly, so TLS stays off even though the bare switch turns verification on.
  EXPECT_FALSE(options.tlsRequested());
}

TEST(ClientOptions, TlsIsAskedForByTheSwitchOrByAnySettingOfIts) {
  // Each case is one whole file, with the TLS request and verification it should give.
  const struct {
    const char* file;
    bool tls;
    bool verified;
  } cases[] = {
      {"", false, false},
      {"[zarnik]\nssl\n", true, false},
      {"[zarnik]\nssl=ON\n", true, false},
      {"[zarnik]\nssl=1\nssl-verify-server-cert=TRUE\n", true, true},
      {"[zarnik]\nenable-ssl\n", true, false},
      {"[zarnik]\nssl=0\nssl-ca=/ca.pem\n", false, false},
      {"[zarnik]\nssl=off\n", false, false},
      {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=0\n", true, false},
      {"[client]\nssl-capath=/certs\n", true, false},
      {"[client]\nssl-cert=/c.pem\n", true, false},
      {"[client]\nssl-key=/k.pem\n", true, false},
      {"[client]\nssl-cipher=AES256-GCM-SHA384\n", true, false},
      {"[client]\ntls-version=TLSv1.3\n", true, false},
      {"[client]\nssl-verify-server-cert\n", true, true},
      {"[client]\nssl-verify-server-cert\n[zarnik]\nskip-ssl\n", false, true},
      {"[mysql]\nssl\nssl-ca=/ca.pem\n", false, false},
      {"[client]\nssl\n[zarnik]\ndisable-ssl\n", false, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The same my.cnf is rewritten for each case, so no settings carry over between cases.
    const ClientOptions options = readClientOptions({dir.write("my.cnf", c.file)});
    EXPECT_EQ(options.tlsRequested(), c.tls);
    EXPECT_EQ(options.verifiesServerCertificate(), c.verified);
  }
}

TEST(ClientOptions, AnIncludeLoopEnds) {
  TempDir dir;
  const std::string path = dir.file("loop.cnf");
  // The file includes itself by its full path.
  dir.write("loop.cnf", "[client]\nport=1\n!include " + path + "\n");
  const ClientOptions options = readClientOptions({path});
  EXPECT_EQ(options.port(), 1u);
  // More than one read shows the include was followed; that the test returns at all shows the
  // depth limit ends the loop.
  EXPECT_GT(options.filesRead.size(), 1u);
}

}  // namespace
