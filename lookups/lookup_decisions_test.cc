// The lookups' decisions for sequences of server answers, against a
// scripted session: which statements go, and which answers are remembered
// and used again. The answers' effects on a real server are proven by
// lookups/lookup_statements_test.cc and tests/process.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lookups/lookup_statements.h"
#include "session/scripted_session.h"
#include "tests/support/sent_statements.h"

namespace {

using Answers = std::vector<ScriptedAnswer>;
using Rules = std::vector<std::pair<std::string, Answers>>;

ScriptedAnswer fails(uint32_t error) { return ScriptedAnswer::failing(error); }
// A default answer stands for a statement with no row, which the lookups report as 1032.
const ScriptedAnswer kNoRow;
ScriptedAnswer badgeRow(const char* personnelNumber) {
  // The single badge lookup's three columns, the personnel number first.
  return ScriptedAnswer::row({personnelNumber, "L1", "M1"});
}
// A row of the badges' assignments asked ahead: the lookup's number, the
// dates as text and number (NULL: an open end), the person.
std::vector<std::optional<std::string>> assignment(const char* number, const char* from, const char* to,
                                                   const char* personnelNumber) {
  // Dashes are removed, as the server's "+ 0" turns a DATE into its number.
  const auto asNumber = [](const char* date) -> std::optional<std::string> {
    if (date == nullptr) return std::nullopt;
    std::string digits(date);
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    return digits;
  };
  const auto text = [](const char* value) -> std::optional<std::string> {
    if (value == nullptr) return std::nullopt;
    return value;
  };
  // The lookup's number comes first, 0 for B1 and 2 for B3 in the cases, then the seven columns in
  // BadgeAssignments' order.
  return {number, text(from), asNumber(from), text(to), asNumber(to), personnelNumber, "L1", "M1"};
}

struct LookupCase {
  const char* name;
  Rules rules;
  // false sends every lookup, with nothing remembered and no read-ahead, as the case with round
  // trips not saved shows.
  bool savingRoundTrips;
  // Steps, blank-separated: "badge:B1", "cost:W1", "switch:S1", and "ahead"
  // for the read-ahead of the bookings B1, B2, B3 at W1, W2, W3.
  const char* steps;
  const char* results;  // each step's result, blank-separated ("-" for ahead)
  // The statements sent, as sentText writes them, one per line.
  const char* sent;
};

BookingRecord booking(const std::string& badge, const std::string& workstation) {
  BookingRecord record;
  record.badgeNumber.assign(badge.c_str());
  // Every booking falls on 150324, 2024-03-15, the day the assignment dates in the cases are set
  // around.
  record.bookingDate.assign("150324");
  record.workstation.assign(workstation.c_str());
  return record;
}

std::pair<std::string, std::string> runSteps(const LookupCase& c) {
  ScriptedSession session;
  // Each rule gives the scripted session a needle, text the cases take from the statement such as
  // a quoted badge, and the answers for it in turn.
  for (const auto& [needle, answers] : c.rules) session.answer(needle, answers);
  // One LookupStatements per case, so no remembered answer carries from one case to the next.
  LookupStatements lookups(session, c.savingRoundTrips);
  std::istringstream steps(c.steps);
  std::string results;
  // Steps run in order against the one session, so the answers remembered by earlier steps serve
  // later ones.
  for (std::string step; steps >> step;) {
    // For "ahead", which has no colon, find gives npos and npos + 1 wraps to 0, so value is the
    // whole step, which that step does not use.
    const std::string value = step.substr(step.find(':') + 1);
    std::string result = "-";
    // rfind from position 0 matches only a prefix.
    if (step.rfind("badge:", 0) == 0) {
      BookingRecord record = booking(value, "");
      Licence licence;
      Tenant tenant;
      // The lookup's code is the result: 0 with a row and 1032 with none, as the cases expect.
      result = std::to_string(lookups.SQLSelectQvs301Asw(record, licence, tenant));
    } else if (step.rfind("cost:", 0) == 0) {
      FixedText<8> workstation;
      workstation.assign(value.c_str());
      FixedText<31> costCentre;
      result = std::to_string(lookups.SQLSelectO1003KstStelle(workstation, costCentre));
    } else if (step.rfind("switch:", 0) == 0) {
      SchemaName schema;
      schema.assign(value.c_str());
      // In the cases, a switch the server accepts gives 1 and one it rejects gives 0.
      result = std::to_string(lookups.dbChangeSchema(schema));
    } else if (step == "ahead") {
      const BookingRecord bookings[] = {booking("B1", "W1"), booking("B2", "W2"), booking("B3", "W3")};
      // The read-ahead returns nothing, so its step keeps "-" as its result.
      lookups.SQLSelectAhead(bookings, 3);
    }
    results += (results.empty() ? "" : " ") + result;
  }
  return {results, sentText(session.sent())};
}

TEST(LookupDecisions, FollowTheServersAnswers) {
  // In the first case asked ahead, the day 20240315 meets B1's open row from 2020 and, of B3's two
  // rows, only the one from 2024-03-15 to 2024-03-15, since the other ends on the 14th: B1 and B3
  // answer 0, and B2, without rows, answers 1032. The cost centre answer names lookup 1, so W2
  // gets K2 and W1 none, and no single statement goes after the two read-ahead ones.
  const LookupCase cases[] = {
      {"a row is remembered: asked again, no statement goes",
       {{"'B1'", {badgeRow("P1")}}},
       true,
       "badge:B1 badge:B1",
       "0 0",
       "badge B1\n"},
      {"no row is remembered too",
       {{"'B1'", {kNoRow}}},
       true,
       "badge:B1 badge:B1",
       "1032 1032",
       "badge B1\n"},
      {"a failure (1146) is not remembered: asked again, it goes again",
       {{"'B1'", {fails(1146), badgeRow("P1")}}},
       true,
       "badge:B1 badge:B1 badge:B1",
       "1146 0 0",
       "badge B1\nbadge B1\n"},
      {"an interrupted lookup (1317) is no answer: not remembered",
       {{"'B1'", {fails(1317), badgeRow("P1")}}},
       true,
       "badge:B1 badge:B1",
       "1317 0",
       "badge B1\nbadge B1\n"},
      {"a lock wait timeout (1205) on a lookup is no answer: not remembered",
       {{"'W1'", {fails(1205), ScriptedAnswer::row({"K1"})}}},
       true,
       "cost:W1 cost:W1 cost:W1",
       "1205 0 0",
       "cost centre W1\ncost centre W1\n"},
      {"the connection lost (2013): no remembered answer is used until it is made again",
       {{"'B1'", {badgeRow("P1")}}, {"'B2'", {fails(2013)}}},
       true,
       "badge:B1 badge:B2 badge:B1",
       "0 2013 2006",
       "badge B1\nbadge B2\n"},
      {"round trips not saved: every lookup goes",
       {{"'B1'", {badgeRow("P1")}}},
       false,
       "badge:B1 badge:B1 ahead",
       "0 0 -",
       "badge B1\nbadge B1\n"},
      {"a schema switch the server accepts forgets the cost centres, not the badges",
       {{"'B1'", {badgeRow("P1")}},
        {"'W1'", {ScriptedAnswer::row({"K1"})}},
        {"CURRENT_SCHEMA", {ScriptedAnswer::row({"x"})}}},
       true,
       "badge:B1 cost:W1 switch:S1 badge:B1 cost:W1",
       "0 0 1 0 0",
       "badge B1\ncost centre W1\nswitch S1\ncost centre W1\n"},
      {"a schema switch the server rejects (1064) forgets nothing",
       {{"'W1'", {ScriptedAnswer::row({"K1"})}}, {"CURRENT_SCHEMA", {fails(1064)}}},
       true,
       "cost:W1 switch:S1 cost:W1",
       "0 0 0",
       "cost centre W1\nswitch S1\n"},
      {"asked ahead: each badge's rows, the booking day decided from them",
       {{"SELECT q.k, a.",
         {{0,
           {assignment("0", "2020-01-01", nullptr, "P1"), assignment("2", "2020-01-01", "2024-03-14", "P3"),
            assignment("2", "2024-03-15", "2024-03-15", "P4")}}}},
        {"SELECT q.k, s.", {{0, {{"1", "K2"}}}}}},
       true,
       "ahead badge:B1 badge:B2 badge:B3 cost:W1 cost:W2",
       "- 0 1032 0 1032 0",
       "ahead badges B1,B2,B3\nahead cost centres W1,W2,W3\n"},
      {"asked ahead, two rows valid on the day: left to the single statement",
       {{"SELECT q.k, a.",
         {{0, {assignment("0", "2020-01-01", nullptr, "P1"), assignment("0", "2021-01-01", nullptr, "P9")}}}},
        {"'B1'", {badgeRow("P1")}}},
       true,
       "ahead badge:B1 badge:B2",
       "- 0 1032",
       "ahead badges B1,B2,B3\nahead cost centres W1,W2,W3\nbadge B1\n"},
      {"asked ahead, a date column that is no DATE: left to the single statement",
       {{"SELECT q.k, a.", {{0, {{"0", "2020-01-01 00:00:00", "20200101000000", {}, {}, "P1", "L1", "M1"}}}}},
        {"'B1'", {badgeRow("P1")}}},
       true,
       "ahead badge:B1 badge:B1",
       "- 0 0",
       "ahead badges B1,B2,B3\nahead cost centres W1,W2,W3\nbadge B1\n"},
      {"the rows of a badge asked ahead serve every later group: not asked again",
       {{"SELECT q.k, a.", {{0, {assignment("0", "2020-01-01", nullptr, "P1")}}}}},
       true,
       "ahead ahead badge:B1",
       "- - 0",
       "ahead badges B1,B2,B3\nahead cost centres W1,W2,W3\n"},
      {"a server without table value constructors (1064): each row a SELECT from then on",
       {{"VALUES", {fails(1064)}}},
       true,
       "ahead cost:W1",
       "- 1032",
       "ahead badges B1,B2,B3\nahead cost centres W1,W2,W3\n"},
      {"asked ahead and failing (1205): every lookup at its turn",
       {{"SELECT q.k", {fails(1205)}}, {"'B1'", {badgeRow("P1")}}},
       true,
       "ahead badge:B1 cost:W1",
       "- 0 1032",
       "ahead badges B1,B2,B3\nahead cost centres W1,W2,W3\nbadge B1\ncost centre W1\n"},
      {"asked ahead with the connection lost: nothing more goes ahead",
       {{"SELECT q.k", {fails(2013)}}},
       true,
       "ahead ahead",
       "- -",
       "ahead badges B1,B2,B3\n"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [results, sent] = runSteps(c);
    // In the lost-connection case B1 answers 2006 with nothing sent, though its row was remembered
    // before.
    EXPECT_EQ(results, c.results);
    // Matching the sent text also shows which lookups were answered from memory without a
    // statement.
    EXPECT_EQ(sent, c.sent);
  }
}

}  // namespace
