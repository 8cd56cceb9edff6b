/*
 * Checks the lookups against a test database: each test starts from the standard fixture tables
 * and one LookupStatements that remembers answers, then compares each result (0, kNoFurtherRow, -1
 * or the server's error number) with what was copied into the targets. Where memory matters, rows
 * are changed through the session after a lookup has been asked. A lookup that still sees the old
 * state was answered from memory, and one that sees the new state went to the server. The last
 * test stores bookings with SQLInsertQvs321Bch and reads back the row text.
 */
#include "lookups/lookup_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inserts/insert_text.h"
#include "session/server_session.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_database.h"

namespace {

// Every test gets a fresh fixture object, so answers remembered by one test never reach another.
class Statements : public SessionTest {
 protected:
  // Each test is a run of its own, on tables made anew.
  LookupStatements lookups{testSession(), true};

  // The fixture SQL is loaded only when the base set-up neither skipped the test nor failed, for
  // example when no test database is reachable.
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->exec(standardFixtureSql());
  }

  // Sets only badge and date; the date is day, month, year, as "150230" is stored as 2030-02-15 by
  // the insert test.
  static BookingRecord booking(const char* badge, const char* date) {
    BookingRecord record;
    record.badgeNumber.assign(badge);
    record.bookingDate.assign(date);
    return record;
  }
};

// The cases cover both edges of a validity range (first day included, the day after the end
// excluded), a deleted assignment, and a badge with no row.
TEST_F(Statements, BadgeLookupFindsTheAssignmentValidOnTheBookingDay) {
  const struct {
    const char* badge;
    const char* date;
    int result;
    const char* personnelNumber;
  } cases[] = {
      {"B100", "150324", 0, "1001"},         {"B200", "010124", 0, "1002"},          // first valid day
      {"B200", "300624", 0, "1002"},         {"B200", "010724", kNoFurtherRow, ""},  // after its end
      {"B200", "311223", kNoFurtherRow, ""}, {"B300", "150324", kNoFurtherRow, ""},  // deleted
      {"B100", "150230", 0, "1001"},  // 2030: read as day, month, year
      {"B999", "150324", kNoFurtherRow, ""},
  };
  for (const auto& c : cases) {
    BookingRecord record = booking(c.badge, c.date);
    Licence licence;
    Tenant tenant;
    // "old" marks the targets, so a lookup that finds no row is seen to leave them as they were.
    licence.assign("old");
    tenant.assign("old");
    EXPECT_EQ(lookups.SQLSelectQvs301Asw(record, licence, tenant), c.result) << c.badge << " " << c.date;
    EXPECT_STREQ(record.personnelNumber.c_str(), c.personnelNumber) << c.badge << " " << c.date;
    EXPECT_STREQ(licence.c_str(), c.result == 0 ? "L1" : "old");
    EXPECT_STREQ(tenant.c_str(), c.result == 0 ? "M1" : "old");
  }
}

// Only tenant holds a value, so only tenant is overwritten; the preset licence survives its NULL
// column.
TEST_F(Statements, BadgeLookupKeepsTargetsOfNullColumns) {
  db->exec("INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B400', '2020-01-01', NULL, 0, NULL, NULL, 'M9')");
  BookingRecord record = booking("B400", "150324");
  Licence licence;
  Tenant tenant;
  licence.assign("L1");
  EXPECT_EQ(lookups.SQLSelectQvs301Asw(record, licence, tenant), 0);
  EXPECT_STREQ(record.personnelNumber.c_str(), "");
  EXPECT_STREQ(licence.c_str(), "L1");
  EXPECT_STREQ(tenant.c_str(), "M9");
}

// Each inserted value is longer than its target. A -1 with every target still empty shows the copy
// is all or nothing: tenant 'M5', which would fit, is not written either.
TEST_F(Statements, ALookedUpValueTooLongForItsFieldFailsTheLookupAndCopiesNothing) {
  db->exec(
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B500', '2020-01-01', NULL, 0, '123456789', 'L5', 'M5');"
      "INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L6', 'M6', 0, 0, 'SCHEMA_OF_21_LETTERS_');"
      "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('77', 0, '0123456789012345678901234567890')");
  BookingRecord record = booking("B500", "150324");
  Licence licence;
  Tenant tenant;
  EXPECT_EQ(lookups.SQLSelectQvs301Asw(record, licence, tenant), -1);
  EXPECT_TRUE(record.personnelNumber.empty() && licence.empty() && tenant.empty());

  licence.assign("L6");
  tenant.assign("M6");
  SchemaName schema;
  EXPECT_EQ(lookups.SQLSelectQvs112Mnd(licence, tenant, schema), -1);
  EXPECT_TRUE(schema.empty());

  FixedText<8> workstation;
  workstation.assign("77");
  FixedText<31> costCentre;
  EXPECT_EQ(lookups.SQLSelectO1003KstStelle(workstation, costCentre), -1);
  EXPECT_TRUE(costCentre.empty());
}

// In the SQL text the badge is O''B\\1%, which the server stores as O'B\1%. Only that exact text
// is found. "_" does not match "%", and texts that would close the quote are compared as plain
// values.
TEST_F(Statements, ValuesWithApostrophesAndBackslashesAreComparedExactly) {
  db->exec("INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('O''B\\\\1%', '2020-01-01', NULL, 0, '2001', 'L1', 'M1')");
  const struct {
    const char* badge;
    int result;
  } cases[] = {
      {"O'B\\1%", 0},
      {"O'B\\1_", kNoFurtherRow},
      {"x' OR '1'='1", kNoFurtherRow},
      {"B100' -- ", kNoFurtherRow},
      {"\\", kNoFurtherRow},
  };
  for (const auto& c : cases) {
    BookingRecord record = booking(c.badge, "150324");
    Licence licence;
    Tenant tenant;
    EXPECT_EQ(lookups.SQLSelectQvs301Asw(record, licence, tenant), c.result) << c.badge;
  }
}

// The schema is cleared before the second lookup, so its emptiness shows that the no-row answer
// wrote nothing.
TEST_F(Statements, TenantLookupFindsTheSchemaName) {
  Licence licence;
  Tenant tenant;
  licence.assign("L1");
  tenant.assign("M1");
  SchemaName schema;
  EXPECT_EQ(lookups.SQLSelectQvs112Mnd(licence, tenant, schema), 0);
  EXPECT_STREQ(schema.c_str(), "QVS_TEST");
  tenant.assign("M2");
  schema.clear();
  EXPECT_EQ(lookups.SQLSelectQvs112Mnd(licence, tenant, schema), kNoFurtherRow);
  EXPECT_TRUE(schema.empty());
}

// MariaDB rejects ALTER SESSION, so the call gives 0 with an error on the session. The cost-centre
// lookup afterwards still reads the connected qvs_test tables.
TEST_F(Statements, TheSchemaSwitchIsRejectedByMariaDbAndCountsAsDone) {
  SchemaName schema;
  schema.assign("QVS_OTHER");
  EXPECT_EQ(lookups.dbChangeSchema(schema), 0);
  EXPECT_NE(testSession().lastError().errorNumber, 0u);  // the server said no
  FixedText<8> workstation;
  workstation.assign("12");
  FixedText<31> costCentre;
  EXPECT_EQ(lookups.SQLSelectO1003KstStelle(workstation, costCentre), 0);  // still the connected database
  EXPECT_STREQ(costCentre.c_str(), "KST-4711");
}

// The session's own delete makes the tables answer differently from then
// on: a lookup that still finds what it found before was answered from the
// memory, one that finds the new state went to the server.
void runThroughTheSession(const char* statement) {
  // ASSERT_EQ in this void helper ends only the helper; the calling test goes on and reports the
  // failure.
  QueryCursor cursor(statement);
  ASSERT_EQ(testSession().execute(cursor), 0);
}

// B400 and B500 add the NULL-column and too-long cases to a found row and a missing one, so each
// rule is checked once from the server and once from memory.
TEST_F(Statements, ALookupAskedAgainGetsItsFirstAnswerWithTheSameRules) {
  db->exec(
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B400', '2020-01-01', NULL, 0, NULL, NULL, 'M9'),"
      "('B500', '2020-01-01', NULL, 0, '123456789', 'L5', 'M5')");
  const struct {
    const char* badge;
    int result;
    const char* personnelNumber;
    const char* licence;
    const char* tenant;
  } cases[] = {
      {"B100", 0, "1001", "L1", "M1"},
      {"B400", 0, "", "old", "M9"},               // NULL columns leave their targets
      {"B500", -1, "", "old", "old"},             // too long: nothing copied
      {"B999", kNoFurtherRow, "", "old", "old"},  // no row
  };
  // The second pass runs after every assignment row was deleted, so identical results prove that
  // all four answers were remembered, the -1 and the no-row ones included.
  for (const bool fromMemory : {false, true}) {
    if (fromMemory) runThroughTheSession("DELETE FROM QVSYSTEM.Qvs301Asw");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.badge) + (fromMemory ? " from the memory" : " from the server"));
      BookingRecord record = booking(c.badge, "150324");
      Licence licence;
      Tenant tenant;
      licence.assign("old");
      tenant.assign("old");
      EXPECT_EQ(lookups.SQLSelectQvs301Asw(record, licence, tenant), c.result);
      EXPECT_STREQ(record.personnelNumber.c_str(), c.personnelNumber);
      EXPECT_STREQ(licence.c_str(), c.licence);
      EXPECT_STREQ(tenant.c_str(), c.tenant);
    }
  }
  // After forgetting, B100 goes to the server again and meets the emptied table.
  lookups.SQLForgetAnswers();
  BookingRecord record = booking("B100", "150324");
  Licence licence;
  Tenant tenant;
  EXPECT_EQ(lookups.SQLSelectQvs301Asw(record, licence, tenant), kNoFurtherRow);
}

// 1146 is the server's error for the dropped table. Once the table is made again, the same lookup
// reaches the server, which shows that a failure is not remembered.
TEST_F(Statements, AFailedLookupIsAskedAgain) {
  db->exec("DROP TABLE QVSYSTEM.Qvs112Mnd");
  Licence licence;
  Tenant tenant;
  licence.assign("L1");
  tenant.assign("M1");
  SchemaName schema;
  EXPECT_EQ(lookups.SQLSelectQvs112Mnd(licence, tenant, schema), 1146);
  db->exec(
      "CREATE TABLE QVSYSTEM.Qvs112Mnd (MndLiz VARCHAR(10), MndNum VARCHAR(30), MndKon INT, MndSta INT, "
      "MndSch VARCHAR(30)); INSERT INTO QVSYSTEM.Qvs112Mnd VALUES ('L1', 'M1', 0, 0, 'QVS_TEST')");
  EXPECT_EQ(lookups.SQLSelectQvs112Mnd(licence, tenant, schema), 0);
  EXPECT_STREQ(schema.c_str(), "QVS_TEST");
}

// The lookups of bookings read ahead go to the server many in one statement
// per kind; the answers it gives for certain serve the bookings' own
// lookups at their turn: the one row, or none. A lookup with two rows, and
// every lookup of a statement that fails, is asked at its turn. Rows
// changed through the session after the statements went show which
// answers were remembered.
TEST_F(Statements, LookupsSentAheadAnswerTheBookingsLookupsAtTheirTurn) {
  struct Ahead {
    const char* badge;
    const char* workstation;
  };
  // In each pair the first lookup has one row, the second none and the third two (BTWO and
  // workstation 17 get their second rows at each case's start).
  const Ahead ahead[] = {{"B100", "12"}, {"B999", "99"}, {"BTWO", "17"}};
  // Each change reverses the server's answer for one booking, so a result matching the state
  // before the changes proves it came from the statement sent ahead.
  const char* const change[] = {
      "DELETE FROM QVSYSTEM.Qvs301Asw WHERE AswNum IN ('B100', 'BTWO')",
      "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('B999', '2020-01-01', NULL, 0, '9999', 'L1', 'M1')",
      "DELETE FROM qvs_test.O1003KSTSTELLE WHERE KstApz IN ('12', '17')",
      "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('99', 0, 'KST-99')",
  };
  struct Expected {
    int result;
    const char* value;
  };
  const struct {
    const char* name;
    const char* breakIt;  // run before the lookups are sent ahead
    Expected badges[3];
    Expected costCentres[3];
  } cases[] = {
      {"both statements answer",
       nullptr,
       {{0, "1001"}, {kNoFurtherRow, ""}, {kNoFurtherRow, ""}},
       {{0, "KST-4711"}, {kNoFurtherRow, ""}, {kNoFurtherRow, ""}}},
      // The cost centres are asked at their turn, the changes made.
      {"the cost-centre statement fails",
       "ALTER TABLE qvs_test.O1003KSTSTELLE RENAME COLUMN KstSta TO KstOld",
       {{0, "1001"}, {kNoFurtherRow, ""}, {kNoFurtherRow, ""}},
       {{1054, ""}, {1054, ""}, {1054, ""}}},
  };
  // Each case rolls back the session's changes of the previous case and rebuilds the schema and
  // fixture, so both cases start from the same rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rollbackTestSession();
    db->resetSchema();
    db->exec(standardFixtureSql());
    db->exec(
        "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('BTWO', '2020-01-01', NULL, 0, '2001', 'L1', 'M1'), "
        "('BTWO', '2021-01-01', NULL, 0, '2002', 'L1', 'M1');"
        "INSERT INTO qvs_test.O1003KSTSTELLE VALUES ('17', 0, 'KST-17A'), ('17', 0, 'KST-17B')");
    if (c.breakIt != nullptr) db->exec(c.breakIt);
    // Clears answers remembered in the previous case, which would otherwise hide what the
    // read-ahead of this case fetched.
    lookups.SQLForgetAnswers();
    BookingRecord bookings[3];
    for (int i = 0; i < 3; ++i) {
      bookings[i] = booking(ahead[i].badge, "150324");
      bookings[i].workstation.assign(ahead[i].workstation);
    }
    lookups.SQLSelectAhead(bookings, 3);
    for (const char* statement : change) runThroughTheSession(statement);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(ahead[i].badge);
      Licence licence;
      Tenant tenant;
      // The two-row lookups are not taken from the read-ahead and meet the deleted rows at their
      // turn. In the failing case the cost-centre lookups also fail at their turn with the
      // server's 1054, while the badge answers are unaffected.
      EXPECT_EQ(lookups.SQLSelectQvs301Asw(bookings[i], licence, tenant), c.badges[i].result);
      EXPECT_STREQ(bookings[i].personnelNumber.c_str(), c.badges[i].value);
      FixedText<31> costCentre;
      EXPECT_EQ(lookups.SQLSelectO1003KstStelle(bookings[i].workstation, costCentre),
                c.costCentres[i].result);
      EXPECT_STREQ(costCentre.c_str(), c.costCentres[i].value);
    }
  }
}

// More lookups than one statement has room for go as several statements,
// and all their answers are remembered.
TEST_F(Statements, LookupsSentAheadFillSeveralStatements) {
  // 3000 distinct badges of 13 characters each are more than one read-ahead statement takes.
  std::vector<BookingRecord> bookings(3000);
  for (std::size_t i = 0; i < bookings.size(); ++i) {
    // For i below 3000, 100000000000 + i has 12 digits, which with "X" makes 13 characters.
    const std::string badge = "X" + std::to_string(100000000000 + i);  // 13 characters
    bookings[i] = booking(badge.c_str(), "150324");
  }
  lookups.SQLForgetAnswers();
  lookups.SQLSelectAhead(bookings.data(), bookings.size());
  // The first, a middle and the last booking each get a row inserted after the read-ahead.
  // kNoFurtherRow for each shows that every statement's answers were remembered.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1499}, bookings.size() - 1}) {
    const std::string insert = "INSERT INTO QVSYSTEM.Qvs301Asw VALUES ('" +
                               std::string(bookings[i].badgeNumber.c_str()) +
                               "', '2020-01-01', NULL, 0, '7', 'L1', 'M1')";
    runThroughTheSession(insert.c_str());
    Licence licence;
    Tenant tenant;
    EXPECT_EQ(lookups.SQLSelectQvs301Asw(bookings[i], licence, tenant), kNoFurtherRow) << i;
  }
}

// The designator holds an apostrophe and a backslash and must come back unchanged. The first
// booking also has a cost centre, while the later one has none and stores an empty column.
TEST_F(Statements, InsertStoresTheBookingAsDateAndDateTime) {
  BookingRecord record = booking("B100", "150324");
  record.bookingTime.assign("081500");
  record.personnelNumber.assign("1001");
  record.costCentre.assign("KST-4711");
  Designator designator;
  designator.assign("K'S\\W");
  ASSERT_EQ(SQLInsertQvs321Bch(testSession(), record, designator), 0);

  BookingRecord late = booking("B100", "150230");
  late.bookingTime.assign("235900");
  late.personnelNumber.assign("1001");
  // Year "30" is stored as 2030, so this row sorts after the 2024 booking when read back by
  // BchUhr.
  ASSERT_EQ(SQLInsertQvs321Bch(testSession(), late, designator), 0);

  // A second booking at the same minute is a duplicate.
  EXPECT_EQ(SQLInsertQvs321Bch(testSession(), record, designator), 1062);
  // The duplicate insert failed, yet the commit keeps the two earlier rows, as the two-line text
  // read back shows.
  ASSERT_EQ(testSession().commit(), 1);
  EXPECT_EQ(db->rowsText("SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst FROM qvs_test.QVS321BCH "
                         "ORDER BY BchUhr"),
            "1001|2024-03-15|2024-03-15 08:15:00|25|K'S\\W|KST-4711\n"
            "1001|2030-02-15|2030-02-15 23:59:00|25|K'S\\W|\n");
}

}  // namespace
