/*
 * Checks certainBookingDay against a table of days, then remembers badges' rows in the layout of
 * const char pointers that remember takes and reads each day's answer as none, row with its
 * personnel number, or asked alone. The cases cover the first and last valid day, open ends,
 * overlapping rows, date columns that are no DATE, the bound on rows per badge, and the bound on
 * badges with makeRoom.
 */
#include "lookups/badge_assignments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(BadgeAssignments, ReadsTheBookingDayOnlyWhereTheServersReadingIsCertain) {
  const struct {
    const char* day;
    std::uint32_t date;  // 0: not certain
  } cases[] = {
      {"150324", 20240315}, {"010170", 19700101}, {"311269", 20691231},  // 70-99 19xx, 00-69 20xx
      {"290224", 20240229}, {"290200", 20000229},                        // leap years
      {"310124", 20240131}, {"311224", 20241231}, {"290223", 0},
      {"310224", 0},        {"310424", 0},                        // past the month's end
      {"000124", 0},        {"010024", 0},        {"000000", 0},  // zero day or month
      {"011324", 0},        {"1a0124", 0},        {" 10124", 0},
      {"15032", 0},         {"1503245", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(certainBookingDay(c.day), c.date) << c.day;
}

LookupKey badgeKey(const std::string& badge) {
  LookupKey key(LookupScope::kCentral, 'a');
  key.add(badge);
  return key;
}

// One row as the statement of many badges gives it, after the lookup's
// number: AswGVo and AswGbi each as text and as number, then AswPnr,
// AswLiz, AswMnd.
using Row = std::vector<std::optional<std::string>>;

Row dates(const char* from, const char* to, const char* personnelNumber) {
  const auto date =
      [](const char* text) -> std::pair<std::optional<std::string>, std::optional<std::string>> {
    // A NULL date gives a NULL text and a NULL number, which the memory reads as a NULL column.
    if (text == nullptr) return {};
    std::string number;
    for (const char* c = text; *c != '\0'; ++c) {
      // The number is the text without dashes, "2024-01-01" giving "20240101", as "+ 0" turns a
      // DATE.
      if (*c != '-') number += *c;
    }
    return {text, number};
  };
  const auto [fromText, fromNumber] = date(from);
  const auto [toText, toNumber] = date(to);
  // The last two fill kLicence and kTenant.
  return {fromText, fromNumber, toText, toNumber, personnelNumber, "L1", "M1"};
}

void remember(BadgeAssignments& badges, const std::string& badge, const std::vector<Row>& rows) {
  // The strings stay in rows for the call; remember copies the texts it keeps.
  std::vector<std::vector<const char*>> columns;
  for (const Row& row : rows) {
    std::vector<const char*> pointers;
    for (const auto& value : row) pointers.push_back(value ? value->c_str() : nullptr);
    columns.push_back(pointers);
  }
  std::vector<const char* const*> rowPointers;
  for (const auto& row : columns) rowPointers.push_back(row.data());
  badges.remember(badgeKey(badge), rowPointers.data(), rowPointers.size());
}

// "none", "row <personnel number>", or "asked alone" where the rows do not
// decide.
std::string answerText(const BadgeAssignments& badges, const std::string& badge, const char* day) {
  const std::optional<LookupAnswer> answer = badges.answer(badgeKey(badge), day);
  if (!answer) return "asked alone";
  if (answer->result != 0) return "none";
  // columns[0] is the personnel number; a NULL one prints as NULL.
  return std::string("row ") + (answer->columns[0] ? answer->columns[0] : "NULL");
}

TEST(BadgeAssignments, DecideTheBookingDayAsTheSingleStatement) {
  BadgeAssignments badges;
  remember(badges, "BSPAN", {dates("2024-01-01", "2024-06-30", "1")});
  remember(badges, "BOPEN", {dates("2020-01-01", nullptr, "2")});
  remember(badges, "BNONE", {});
  remember(badges, "BNULLFROM", {dates(nullptr, nullptr, "3")});
  // Overlapping on 2024-03-01 to 2024-03-31, one after the other else.
  remember(badges, "BOVERLAP", {dates("2020-01-01", "2024-03-31", "4"), dates("2024-03-01", nullptr, "5")});
  // A DATETIME text is longer than ten bytes, so the row is undecided.
  remember(badges, "BDATETIME", {{"2020-01-01 00:00:00", "20200101000000", {}, {}, "6", "L1", "M1"}});
  // The number "2020" does not match the text's date, which leaves the row undecided.
  remember(badges, "BTEXT", {{"2020-01-01", "2020", {}, {}, "7", "L1", "M1"}});
  // Without dashes the text fails the YYYY-MM-DD form, even though the number agrees.
  remember(badges, "BDIGITS", {{"20200101", "20200101", {}, {}, "8", "L1", "M1"}});
  remember(badges, "BZERO", {dates("2020-00-00", nullptr, "9")});
  // Only the end is undecided: a day before the start still answers none.
  remember(badges, "BENDTEXT", {{"2020-01-01", "20200101", "2030-01-01", "2030", "10", "L1", "M1"}});
  // The first row starts after the day, so its earlier end is never read; only row 12 matches.
  remember(badges, "BLATER", {dates("2025-01-01", "2020-01-01", "11"), dates("2020-01-01", nullptr, "12")});
  // NULL answer columns stay null pointers while the tenant column keeps its text.
  remember(badges, "BNULLCOLUMNS", {{"2020-01-01", "20200101", {}, {}, {}, {}, "M9"}});

  const struct {
    const char* badge;
    const char* day;
    const char* answer;
  } cases[] = {
      {"BSPAN", "010124", "row 1"},  // the first day
      {"BSPAN", "300624", "row 1"},  // the last day
      {"BSPAN", "311223", "none"},           {"BSPAN", "010724", "none"},
      {"BSPAN", "310224", "asked alone"},  // a day the server may read as 2024-02-31
      {"BSPAN", "000124", "asked alone"},    {"BSPAN", "1a0124", "asked alone"},
      {"BOPEN", "150370", "none"},           {"BOPEN", "150369", "row 2"},  // 1970 and 2069
      {"BNONE", "150324", "none"},           {"BNONE", "310224", "none"},   // no row, whatever the day
      {"BNULLFROM", "150324", "none"},       {"BNULLFROM", "1a0124", "none"},
      {"BOVERLAP", "291224", "row 5"},       {"BOVERLAP", "290224", "row 4"},
      {"BOVERLAP", "010324", "asked alone"},  // both valid: the server's first
      {"BOVERLAP", "310324", "asked alone"}, {"BDATETIME", "150324", "asked alone"},
      {"BTEXT", "150324", "asked alone"},    {"BDIGITS", "150324", "asked alone"},
      {"BZERO", "150324", "asked alone"},    {"BENDTEXT", "150324", "asked alone"},
      {"BENDTEXT", "150319", "none"},  // not begun yet
      {"BLATER", "150324", "row 12"},        {"BNULLCOLUMNS", "150324", "row NULL"},
      {"BUNKNOWN", "150324", "asked alone"},  // no rows fetched
  };
  for (const auto& c : cases)
    EXPECT_EQ(answerText(badges, c.badge, c.day), c.answer) << c.badge << " " << c.day;
  const std::optional<LookupAnswer> nullColumns = badges.answer(badgeKey("BNULLCOLUMNS"), "150324");
  ASSERT_TRUE(nullColumns.has_value());
  EXPECT_EQ(nullColumns->columns[1], nullptr);
  EXPECT_STREQ(nullColumns->columns[2], "M9");
}

TEST(BadgeAssignments, ABadgeWithMoreRowsThanKeptIsAskedAloneEveryDay) {
  BadgeAssignments badges;
  std::vector<Row> rows;
  // Running i up to kMaxRowsOfBadge inclusive gives 65 rows, one past the bound, for the years
  // 2000 to 2064.
  for (std::size_t i = 0; i <= BadgeAssignments::kMaxRowsOfBadge; ++i) {
    const std::string year = std::to_string(2000 + i);
    rows.push_back(dates((year + "-01-01").c_str(), (year + "-12-31").c_str(), "1"));
  }
  remember(badges, "BMANY", rows);
  // The remaining 64 rows are within the bound and are kept.
  rows.pop_back();
  remember(badges, "BKEPT", rows);
  EXPECT_TRUE(badges.holds(badgeKey("BMANY")));
  // 1970 comes before every row, yet the badge over the bound is asked alone.
  EXPECT_EQ(answerText(badges, "BMANY", "150370"), "asked alone");
  EXPECT_EQ(answerText(badges, "BKEPT", "150370"), "none");
  // "150363" is 2063-03-15, inside the row for 2063, the last one kept.
  EXPECT_EQ(answerText(badges, "BKEPT", "150363"), "row 1");
}

// Rows fetched for a group stay until the group has used them: past the
// bound a badge is not remembered, and only makeRoom, before a group is
// asked for, starts afresh.
TEST(BadgeAssignments, ForgetOnlyToMakeRoomForTheNextGroup) {
  BadgeAssignments badges;
  for (std::size_t i = 0; i < BadgeAssignments::kMaxBadges; ++i) {
    remember(badges, "B" + std::to_string(i), {dates("2020-01-01", nullptr, "1")});
  }
  // The table is full, so this badge is not remembered even though it has no rows.
  remember(badges, "BPAST", {});
  EXPECT_FALSE(badges.holds(badgeKey("BPAST")));
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < BadgeAssignments::kMaxBadges; ++i) {
    if (answerText(badges, "B" + std::to_string(i), "150324") != "row 1") ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  // 50000 plus 0 is not above kMaxBadges, so nothing is forgotten; asking room for one more
  // forgets every badge.
  badges.makeRoom(0);
  EXPECT_EQ(badges.size(), BadgeAssignments::kMaxBadges);
  badges.makeRoom(1);
  EXPECT_EQ(badges.size(), 0u);
  EXPECT_FALSE(badges.holds(badgeKey("B0")));
}

}  // namespace
