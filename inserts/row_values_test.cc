#include "inserts/row_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_database.h"

namespace {

// Three numbers as the pairs of digits of DDMMYY or HHMMSS.
std::string pairs(int first, int second, int third) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", first, second, third);
  return text;
}

// What the server's str_to_date makes of each text with format, as text.
std::vector<std::string> serverDates(TestDatabase& db, const std::vector<std::string>& texts,
                                     const std::string& prefix, const std::string& format) {
  std::string probe;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    probe += (i ? " UNION ALL SELECT " : "SELECT ") + std::to_string(i) + (i ? ", '" : " AS n, '") +
             texts[i] + (i ? "'" : "' AS t");
  }
  std::vector<std::string> answers;
  for (const DbRowTexts& row : db.query("SELECT str_to_date(concat('" + prefix + "', t), '" + format +
                                        "') FROM (" + probe + ") AS probe ORDER BY n")) {
    answers.push_back(row[0].value_or("NULL"));
  }
  return answers;
}

// Every plain date and time the conversion takes reads as the server reads
// it, over the calendar's edges: days 00 to 32 of months 00 to 13 in years
// of both centuries, leap years and 2000 among them; texts that are not six
// digits are left to the server.
TEST(RowValues, LiteralDatesAndTimesAreWhatStrToDateMakesOfThem) {
  REQUIRE_TEST_SERVER();
  TestDatabase db;
  std::vector<std::string> dates = {"1503240", "15032", "1503 4", "15O324", "", "-10324"};
  for (const int year : {0, 23, 24, 69, 70, 96, 99}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) dates.push_back(pairs(day, month, year));
    }
  }
  const std::vector<std::string> serverAnswers = serverDates(db, dates, "", "%d%m%y");
  int literal = 0;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    char out[11];
    if (!literalDate(dates[i].c_str(), out)) continue;
    ++literal;
    EXPECT_EQ(out, serverAnswers[i]) << dates[i];
  }
  EXPECT_EQ(literal, 7 * 365 + 3);  // 1996, 2000 and 2024 with their 29 February

  std::vector<std::string> times = {"0815", "08150", "081500 ", "08:150", "0815-0"};
  for (int hour = 0; hour <= 25; ++hour) {
    for (const int minute : {0, 1, 30, 59, 60, 99}) {
      for (const int second : {0, 59, 60}) times.push_back(pairs(hour, minute, second));
    }
  }
  const std::vector<std::string> timeAnswers = serverDates(db, times, "150324", "%d%m%y%H%i%s");
  literal = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    char out[9];
    if (!literalTime(times[i].c_str(), out)) continue;
    ++literal;
    EXPECT_EQ("2024-03-15 " + std::string(out), timeAnswers[i]) << times[i];
  }
  EXPECT_EQ(literal, 24 * 4 * 2);
}

}  // namespace
