// The program's texts are single bytes (Windows-1252). Its connection asks
// for latin1, so they land and come back unchanged whatever the server's
// and the tables' own character sets are: here a server configured as
// Debian's packaged one is (utf8mb4 by default) with utf8mb4 tables. The
// shared test server, with its default settings, runs the same bytes in
// hostile_input_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/import_run.h"
#include "tests/support/own_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace {

TEST(Utf8mb4Server, HighBytesLandUnchangedInRowsLogConsoleAndParameterFile) {
  REQUIRE_TEST_SERVER();
  TempDir serverDir;
  TempDir dir;
  OwnServer server(serverDir.path(), 30,
                   {"--character-set-server=utf8mb4", "--collation-server=utf8mb4_general_ci"});
  server.useForTestConnections();
  TestDatabase db;
  db.resetSchema(kTestTenantDatabase, "utf8mb4");
  EXPECT_EQ(db.rowsText("SELECT @@character_set_server, TABLE_COLLATION FROM information_schema.TABLES "
                        "WHERE TABLE_SCHEMA = 'qvs_test' AND TABLE_NAME = 'qvs321bch'"),
            "utf8mb4|utf8mb4_general_ci\n");

  // Thirty characters: in UTF-8 they would take 36 bytes, too many for the
  // cost centre's field.
  const std::string longCostCentre =
      "K\xF6ln-S\xFC"
      "d \xC4nderung Stra\xDF"
      "e \xD6lsee";
  ASSERT_EQ(longCostCentre.size(), 30u);
  db.exec(standardFixtureSql());
  db.exec("UPDATE QVSYSTEM.Qvs102Whl SET FtxDok = 'Fehler beim Einf\xFCgen der Buchung'");
  db.exec(
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('\xC4\x34\x37\x31\x31', '2020-01-01', NULL, 0, '10\xF6', "
      "'L\xE4', 'M\xFC')");
  db.exec("INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L\xE4', 'M\xFC', 0, 0, 'M\xC4RZ')");
  db.exec("INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('14', 0, 'KST-M\xF6nch'), ('15', 0, '" +
          longCostCentre + "')");

  const std::string ini = dir.write("ORVANTIS.INI", testConfigFileText());
  const std::string parameterFile = dir.file("wkr.prm");
  // The second booking repeats the first once its seconds are 00: its
  // failed insert writes a log row.
  const std::string badge = std::string("\xC4") + "4711";  // the first byte is 0xC4
  const std::string source = dir.write("ksw.txt", bookingLine("150324", "081510", badge, "14") +
                                                      bookingLine("150324", "081520", badge, "15") +
                                                      bookingLine("160324", "070000", badge, "15"));
  const ProcessResult result =
      runProcess({ZARNIK_BINARY, ini, source, parameterFile, "Wechsel-\xD6"}, server.environment());

  const std::string duplicate = "Duplicate entry '10\xF6-2024-03-15 08:15:00-25' for key 'PRIMARY'";
  EXPECT_EQ(result.exitCode, 0);
  // clang-format off
  EXPECT_EQ(result.output,
            "zarnik: Start.\n"
            "Kostenstellenwechsel-Bezeichner: <Wechsel-\xD6>\n"
            "[1]: <150324>, <081510>, <" + badge + ">, <14> eingelesen.\n"
            "Personalnummer: <10\xF6>\n"
            "Kostenstelle: <KST-M\xF6nch>\n"
            "[2]: <150324>, <081520>, <" + badge + ">, <15> eingelesen.\n"
            "Personalnummer: <10\xF6>\n"
            "Kostenstelle: <" + longCostCentre + ">\n"
            "[3]: <160324>, <070000>, <" + badge + ">, <15> eingelesen.\n"
            "Personalnummer: <10\xF6>\n"
            "Kostenstelle: <" + longCostCentre + ">\n"
            "Sortierte Liste:\n"
            "10\xF6,15.03.2024\n"
            "10\xF6,15.03.2024\n"
            "10\xF6,16.03.2024\n"
            "Fehler beim Einfuegen der Buchung in Qvs321Bch (1062)\n"
            "Schemaname:  <M\xC4RZ>\n"
            "Personalnummer:  <10\xF6>\n"
            "Buchungsdatum:   <150324>\n"
            "Buchungsuhrzeit: <081500>\n"
            "Funktionscode:   <25>\n"
            "Funktionsname:   <Wechsel-\xD6>\n"
            "Kostenstelle:    <" + longCostCentre + ">\n"
            "\nSQL-Fehler:\n"
            "\n\nError in function: SQLInsertQvs321Bch\n"
            "  Pnr: 10\xF6, Datum: 150324, ErrNr: 1065\n"
            "  sqlcode: 1062, sqlmsg: " + duplicate + "\n\n"
            "Message:\n- Text  : " + duplicate + "\n- Number: -1062\n- Code  : Qvs321Bch\n"
            "zarnik: Ende.\n");
  // clang-format on
  EXPECT_EQ(db.rowsText("SELECT BchPnr, BchUhr, BchFcd, BchKst FROM qvs_test.QVS321BCH ORDER BY BchUhr"),
            "10\xF6|2024-03-15 08:15:00|Wechsel-\xD6|KST-M\xF6nch\n"
            "10\xF6|2024-03-16 07:00:00|Wechsel-\xD6|" +
                longCostCentre + "\n");
  EXPECT_EQ(db.rowsText("SELECT LogPrm, LogPnr, LogTTxt, LogSTxt FROM QVSYSTEM.Qvs001Log"),
            ini + " " + source + " " + parameterFile +
                " Wechsel-\xD6|10\xF6|Fehler beim Einf\xFCgen der Buchung|"
                "Duplicate entry \"10\xF6-2024-03-15 08:15:00-25\" for key \"PRIMARY\"\n");
  EXPECT_EQ(readFileBytes(parameterFile),
            "M\xC4RZ                ,10\xF6     ,15.03.2024\r\n"
            "M\xC4RZ                ,10\xF6     ,16.03.2024\r\n");
}

}  // namespace
