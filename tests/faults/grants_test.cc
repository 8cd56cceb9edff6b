// The rights of sql/grants.sql are all that zarnik and zarnik-check need:
// an account set up exactly as the file's header says (created beforehand,
// then the file run through the header's sed command) runs, with those
// rights alone, a whole import with a failed insert and its log row, and
// the check and the rerun after a stopped run, and a run that makes a lost
// connection again, ending the lost session and reading back what its
// COMMIT stored.
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/bounded_poll.h"
#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

// The account on the local socket and over loopback TCP, set up alike.
constexpr const char* kAccounts[] = {"'zarnik_least'@'localhost'", "'zarnik_least'@'127.0.0.1'"};
constexpr char kPassword[] = "Kst-2026";
constexpr char kBookingRows[] =
    "SELECT BchPnr, BchUhr, BchKst FROM qvs_test.QVS321BCH ORDER BY BchPnr, BchUhr";

// Runs statements as the test server's root, who alone may create accounts.
void asRoot(const std::string& statements) { asServerRoot(std::getenv("ZARNIK_TEST_SOCKET"), statements); }

// Replaces the one place of from in text; fails the test when there is not
// exactly one.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " is not in:\n" << text;
  ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from << " is there twice in:\n" << text;
  text.replace(at, from.size(), to);
}

// The shell command that the header of grants.sql gives, from its "sed"
// line to the "| mariadb" that ends it, without the comment marks.
std::string headerCommand(const std::string& grantsFile) {
  std::string command;
  bool inCommand = false;
  for (std::size_t start = 0; start < grantsFile.size();) {
    std::size_t end = grantsFile.find('\n', start);
    if (end == std::string::npos) end = grantsFile.size();
    const std::string line = grantsFile.substr(start, end - start);
    start = end + 1;
    if (line.rfind("--", 0) != 0) continue;
    const std::string text = line.substr(2);
    if (!inCommand && text.find_first_not_of(' ') != std::string::npos &&
        text.compare(text.find_first_not_of(' '), 4, "sed ") == 0) {
      inCommand = true;
    }
    if (!inCommand) continue;
    command += text + "\n";
    if (text.find("| mariadb") != std::string::npos) break;
  }
  return command;
}

// An account with the rights of grants.sql and no others, set up as the
// file's header says, with the header's example names made this test's:
// its tenant database and an account of its own (the test user has every
// right). Its configuration file is ini. A case that needs a server of its
// own sets the account up there the same way.
class GrantList : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->exec(standardFixtureSql());
    for (const char* account : kAccounts) {
      setUpAccount(account);
      if (HasFatalFailure()) return;
    }
    ini = dir.write("ORVANTIS.INI",
                    configFileText("localhost", kTestTenantDatabase, "zarnik_least", kPassword));
  }

  // Creates account and runs the header's command for it.
  void setUpAccount(const char* account) {
    asRoot(std::string("DROP USER IF EXISTS ") + account + "; CREATE USER " + account + " IDENTIFIED BY '" +
           kPassword + "'");
    std::string command = headerCommand(readFileBytes(ZARNIK_SOURCE_DIR "/sql/grants.sql"));
    replaceOnce(command, "s/@TENANT_DATABASE@/qvs_mandant1/g",
                std::string("s/@TENANT_DATABASE@/") + kTestTenantDatabase + "/g");
    replaceOnce(command, "'zarnik'@'localhost'", account);
    if (HasFatalFailure()) return;
    // The administrator's mariadb: root of the test server.
    const ProcessResult granted =
        runProcess({"/bin/sh", "-c",
                    "mariadb() { command mariadb --no-defaults --socket=\"$ZARNIK_TEST_SOCKET\" --user=root "
                    "\"$@\"; }\n"
                    "cd '" ZARNIK_SOURCE_DIR "' && " +
                        command},
                   {}, true);
    ASSERT_EQ(granted.exitCode, 0) << command << granted.output << granted.errors;
    const std::string grants = db->rowsText(std::string("SHOW GRANTS FOR ") + account);
    ASSERT_EQ(grants.find("ALL PRIVILEGES"), std::string::npos) << grants;
  }

  void TearDown() override {
    for (const char* account : kAccounts) {
      if (db != nullptr) asRoot(std::string("DROP USER IF EXISTS ") + account);
    }
    DatabaseTest::TearDown();
  }

  ProcessResult zarnik(const std::string& source, const std::string& parameterFile) {
    return runProcess({ZARNIK_BINARY, ini, source, parameterFile}, testServerEnvironment());
  }

  ProcessResult zarnikCheck(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {ZARNIK_CHECK_BINARY, ini};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, testServerEnvironment(), true);
  }

  // Waits until the server lists no session of the account: a program's
  // session outlives the program a little, and zarnik-check writes nothing
  // while another session of its account is there.
  void waitUntilTheAccountHasNoSession() {
    ASSERT_TRUE(pollUntil(
        [this] {
          return db->query("SELECT 1 FROM information_schema.PROCESSLIST WHERE USER = 'zarnik_least'")
              .empty();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(50)))
        << "a session of the account stays";
  }

  TempDir dir;
  std::string ini;
};

// A whole import with a failed insert, on the local socket, and over
// loopback TCP through a forwarder that cuts the connection where a run
// reads back each kind of row: after the server committed the failed
// insert's log row, and before the final COMMIT, which leaves the lost
// session holding the last booking's row until the new session ends it.
TEST_F(GrantList, IsEnoughForACompleteImportWithAFailedInsert) {
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081510", "B100", "12") +
                                                      bookingLine("150324", "081520", "B100", "12") +
                                                      bookingLine("160324", "100000", "B200", "13"));
  const std::string parameterFile = dir.file("wkr.prm");
  const std::string tcpIni =
      dir.write("tcp.ini", configFileText("127.0.0.1", kTestTenantDatabase, "zarnik_least", kPassword));
  const struct {
    const char* name;
    int commit;  // where the connection is cut; 0: nowhere
    PacketForwarder::Action action;
  } cases[] = {
      {"on the local socket", 0, PacketForwarder::Action::kCutBefore},
      {"cut after the failed insert's COMMIT", 1, PacketForwarder::Action::kCutAfterAnswer},
      {"cut before the final COMMIT", 2, PacketForwarder::Action::kCutBefore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db->exec("DELETE FROM qvs_test.QVS321BCH; DELETE FROM QVSYSTEM.Qvs001Log");
    std::remove(parameterFile.c_str());
    ProcessResult result;
    if (c.commit == 0) {
      result = zarnik(source, parameterFile);
      EXPECT_NE(result.output.find("- Code  : Qvs321Bch\nzarnik: Ende.\n"), std::string::npos)
          << result.output;
    } else {
      PacketForwarder forwarder(std::atoi(std::getenv("ZARNIK_TEST_PORT")));
      forwarder.arm("COMMIT", c.commit, c.action);
      result = runProcess({ZARNIK_BINARY, tcpIni, source, parameterFile},
                          {{"MYSQL_TCP_PORT", std::to_string(forwarder.port())}});
      EXPECT_TRUE(forwarder.waitUntilMet(std::chrono::seconds(0)));
      EXPECT_NE(result.output.find("Verbindung wieder aufgebaut: "), std::string::npos) << result.output;
    }
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Personalnummer: <1002>\nKostenstelle: <KST-0815>\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("- Number: -1062\n- Code  : Qvs321Bch\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(db->rowsText(kBookingRows),
              "1001|2024-03-15 08:15:00|KST-4711\n1002|2024-03-16 10:00:00|KST-0815\n");
    EXPECT_EQ(db->rowsText("SELECT LogPnr, LogTTxt, LogSErr FROM QVSYSTEM.Qvs001Log"),
              "1001|Fehler beim Einfuegen der Buchung|1062\n");
    EXPECT_EQ(readFileBytes(parameterFile),
              "QVS_TEST            ,1001    ,15.03.2024\r\n"
              "QVS_TEST            ,1002    ,16.03.2024\r\n");
  }
}

// zarnik-config check --connect tries every right of grants.sql, as the
// run uses it, and names each one the account lacks with the step that
// gives it: in the connected database, and in another tenant's database
// that Qvs112Mnd names and the account sees. It changes nothing.
TEST_F(GrantList, ConfigCheckNamesEveryRightTheAccountLacks) {
  const std::string account = kAccounts[0];
  asRoot(
      "CREATE DATABASE qvs_other CHARACTER SET latin1;"
      "CREATE TABLE qvs_other.O1003KSTSTELLE LIKE qvs_test.O1003KSTSTELLE;"
      "CREATE TABLE qvs_other.QVS321BCH LIKE qvs_test.QVS321BCH;");
  const std::string rowsBefore = db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH") + "/" +
                                 db->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log");
  const struct {
    const char* name;
    std::string take;  // as root, before the check
    std::string giveBack;
    std::string lines;  // after the line "connected: ..."
  } cases[] = {
      {"the rights of grants.sql", "", "",
       "rights: the account has every right that sql/grants.sql grants for qvs_test\n"
       "zarnik can use PATH\n"},
      {"no SELECT on the cost centres", "REVOKE SELECT ON qvs_test.O1003KSTSTELLE FROM " + account,
       "GRANT SELECT ON qvs_test.O1003KSTSTELLE TO " + account,
       "error: SELECT on qvs_test.O1003KSTSTELLE: refused (1142): zarnik needs it for the cost centre of a "
       "workstation; run sql/grants.sql for qvs_test\n"
       "zarnik cannot use PATH\n"},
      {"no INSERT on the log table nor on the booking table",
       "REVOKE INSERT ON QVSYSTEM.Qvs001Log FROM " + account + "; REVOKE INSERT ON qvs_test.QVS321BCH FROM " +
           account,
       "GRANT INSERT ON QVSYSTEM.Qvs001Log TO " + account + "; GRANT INSERT ON qvs_test.QVS321BCH TO " +
           account,
       "error: INSERT on QvSystem.Qvs001Log: refused (1142): zarnik needs it for the log row of a failed "
       "insert; run sql/grants.sql for qvs_test\n"
       "error: INSERT on qvs_test.QVS321BCH: refused (1142): zarnik needs it for the booking rows; run "
       "sql/grants.sql for qvs_test\n"
       "zarnik cannot use PATH\n"},
      {"no SELECT on the badges and the texts",
       "REVOKE SELECT ON QVSYSTEM.Qvs301Asw FROM " + account + "; REVOKE SELECT ON QVSYSTEM.Qvs102Whl FROM " +
           account,
       "GRANT SELECT ON QVSYSTEM.Qvs301Asw TO " + account + "; GRANT SELECT ON QVSYSTEM.Qvs102Whl TO " +
           account,
       "error: SELECT on QVSYSTEM.Qvs301Asw: refused (1142): zarnik needs it for the personnel number of a "
       "badge; run sql/grants.sql for qvs_test\n"
       "error: SELECT on Qvsystem.Qvs102Whl: refused (1142): zarnik needs it for the text of a failed "
       "insert's "
       "error report; run sql/grants.sql for qvs_test\n"
       "zarnik cannot use PATH\n"},
      {"another tenant's database with the cost centres alone",
       "INSERT INTO QVSYSTEM.Qvs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) VALUES "
       "('L2', 'M2', 0, 0, 'QVS_OTHER'); GRANT SELECT ON qvs_other.O1003KSTSTELLE TO " +
           account,
       "DELETE FROM QVSYSTEM.Qvs112Mnd WHERE MndSch = 'QVS_OTHER'; "
       "REVOKE SELECT ON qvs_other.O1003KSTSTELLE FROM " +
           account,
       "error: INSERT on QVS_OTHER.QVS321BCH: refused (1142): zarnik needs it for the booking rows; run "
       "sql/grants.sql for QVS_OTHER\n"
       "error: SELECT on QVS_OTHER.QVS321BCH: refused (1142): zarnik needs it for which bookings the table "
       "holds already; run sql/grants.sql for QVS_OTHER\n"
       "zarnik cannot use PATH\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.take.empty()) asRoot(c.take);
    const ProcessResult result =
        runProcess({ZARNIK_CONFIG_BINARY, "check", ini, "--connect"}, testServerEnvironment(), true);
    if (!c.giveBack.empty()) asRoot(c.giveBack);
    std::string expected = c.lines;
    expected.replace(expected.find("PATH"), 4, ini);
    const std::string connected = " took the account; not encrypted\n";
    const std::size_t at = result.output.find(connected);
    ASSERT_EQ(result.output.rfind("connected: the server (", 0), 0u) << result.output;
    ASSERT_NE(at, std::string::npos) << result.output;
    EXPECT_EQ(result.output.substr(at + connected.size()), expected);
    EXPECT_EQ(result.exitCode, c.lines.rfind("rights:", 0) == 0 ? 0 : 1);
    EXPECT_EQ(result.errors, "");
  }
  EXPECT_EQ(db->rowsText("SELECT COUNT(*) FROM qvs_test.QVS321BCH") + "/" +
                db->rowsText("SELECT COUNT(*) FROM QVSYSTEM.Qvs001Log"),
            rowsBefore);
  asRoot("DROP DATABASE qvs_other");
}

// Half of a file landed (a run of that half stands in for a run that
// stopped); the check writes the rest and the parameter lines of what
// landed, and the import of the rest completes it, every step with the
// account's rights alone.
TEST_F(GrantList, IsEnoughForTheCheckAndTheRerunAfterAStoppedRun) {
  const std::vector<std::string> lines = {
      bookingLine("150324", "081510", "B100", "12"),
      bookingLine("150324", "163000", "B100", "13"),
      bookingLine("160324", "073000", "B200", "12"),
      bookingLine("170324", "090000", "B100", "13"),
  };
  const std::string parameterFile = dir.file("wkr.prm");
  ASSERT_EQ(zarnik(dir.write("landed.txt", lines[0] + lines[2]), dir.file("landed.prm")).exitCode, 0);
  waitUntilTheAccountHasNoSession();

  const std::string source = dir.write("ksw.txt", lines[0] + lines[1] + lines[2] + lines[3]);
  const std::string rest = dir.file("rest.txt");
  const ProcessResult checked = zarnikCheck({source, "--remaining", rest, "--parameter-file", parameterFile});
  EXPECT_EQ(checked.exitCode, 3) << checked.errors;
  EXPECT_EQ(checked.output,
            "record\tdate\ttime\tbadge\tworkstation\tpersonnel_number\tschema\tcost_centre\tfindings\n"
            "1\t150324\t081510\tB100\t12\t1001\tQVS_TEST\tKST-4711\talready-imported\n"
            "2\t150324\t163000\tB100\t13\t1001\tQVS_TEST\tKST-0815\tok\n"
            "3\t160324\t073000\tB200\t12\t1002\tQVS_TEST\tKST-4711\talready-imported\n"
            "4\t170324\t090000\tB100\t13\t1001\tQVS_TEST\tKST-0815\tok\n");
  EXPECT_EQ(readFileBytes(rest), lines[1] + lines[3]);

  const ProcessResult rerun = zarnik(rest, parameterFile);
  EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
  EXPECT_EQ(rerun.output.find("Fehler beim Einfuegen"), std::string::npos) << rerun.output;
  EXPECT_EQ(db->rowsText(kBookingRows),
            "1001|2024-03-15 08:15:00|KST-4711\n"
            "1001|2024-03-15 16:30:00|KST-0815\n"
            "1001|2024-03-17 09:00:00|KST-0815\n"
            "1002|2024-03-16 07:30:00|KST-4711\n");
  EXPECT_EQ(readFileBytes(parameterFile),
            "QVS_TEST            ,1001    ,15.03.2024\r\n"
            "QVS_TEST            ,1002    ,16.03.2024\r\n"
            "QVS_TEST            ,1001    ,15.03.2024\r\n"
            "QVS_TEST            ,1001    ,17.03.2024\r\n");
}

}  // namespace
