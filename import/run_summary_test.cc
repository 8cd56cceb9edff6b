/*
 * Checks the summary line against exact expected texts, a negative elapsed time and the widest
 * counts. Also checks that RunSummary counts each booking once in read but each failed resolution
 * step separately.
 */
#include "import/run_summary.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "import/booking_resolution.h"

namespace {

// The line as a string of the returned length, since the buffer holds no terminator.
std::string formatted(RunResult result, const RunCounts& counts, long long milliseconds) {
  char line[kRunSummaryCapacity];
  const std::size_t length = formatRunSummary(result, counts, milliseconds, line);
  return std::string(line, length);
}

// Counts are given in RunCounts' field order: read, stored, failed, the four resolution failures,
// reconnects.
TEST(RunSummary, FormatsEveryFieldInItsPlace) {
  const struct {
    RunResult result;
    RunCounts counts;
    long long milliseconds;
    const char* line;
  } cases[] = {
      {RunResult::kDone,
       {},
       0,
       "zarnik: summary result=done read=0 stored=0 failed=0 no-personnel-number=0 no-schema=0 "
       "schema-not-switched=0 no-cost-centre=0 reconnects=0 seconds=0.0\n"},
      {RunResult::kFailed,
       {5020, 5001, 19, 10, 2, 1, 3, 4},
       12345,
       "zarnik: summary result=failed read=5020 stored=5001 failed=19 no-personnel-number=10 no-schema=2 "
       "schema-not-switched=1 no-cost-centre=3 reconnects=4 seconds=12.3\n"},
      {RunResult::kGaveUp,
       {7, 0, 0, 0, 0, 0, 0, 0},
       99,
       "zarnik: summary result=gave-up read=7 stored=0 failed=0 no-personnel-number=0 no-schema=0 "
       "schema-not-switched=0 no-cost-centre=0 reconnects=0 seconds=0.0\n"},
      {RunResult::kStopped,
       {600020, 1, 2, 3, 4, 5, 6, 7},
       3600000,
       "zarnik: summary result=stopped read=600020 stored=1 failed=2 no-personnel-number=3 no-schema=4 "
       "schema-not-switched=5 no-cost-centre=6 reconnects=7 seconds=3600.0\n"},
      // A clock that went back shows no negative time.
      {RunResult::kDone, {}, -5, nullptr},
  };
  // A case without an expected line checks only that the time shows as 0.0.
  for (const auto& c : cases) {
    const std::string line = formatted(c.result, c.counts, c.milliseconds);
    if (c.line != nullptr) {
      EXPECT_EQ(line, c.line);
    } else {
      EXPECT_NE(line.find(" seconds=0.0\n"), std::string::npos) << line;
    }
  }
}

// With every count at INT_MAX and LLONG_MAX milliseconds, the tail must arrive uncut:
// 92233720368547758 tenths print as seconds=9223372036854775.8.
TEST(RunSummary, TheWidestLineFitsWhole) {
  const RunCounts widest{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  const std::string line = formatted(RunResult::kGaveUp, widest, LLONG_MAX);
  const std::string tail = "reconnects=2147483647 seconds=9223372036854775.8\n";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

// Two of the four bookings carry kNoSchemaName, so noSchema is 2; stored sums the counts passed, 2
// + 1.
TEST(RunSummary, CountsEachFailedResolutionStepOfABooking) {
  RunSummary summary;
  summary.bookingRead(0);
  summary.bookingRead(kNoPersonnelNumber);
  summary.bookingRead(kNoSchemaName | kNoCostCentre);
  summary.bookingRead(kNoSchemaName | kSchemaNotSwitched);
  summary.insertFailed();
  summary.bookingsStored(2);
  summary.bookingsStored(1);
  summary.reconnected();
  const RunCounts counts = summary.counts();
  EXPECT_EQ(counts.read, 4);
  EXPECT_EQ(counts.noPersonnelNumber, 1);
  EXPECT_EQ(counts.noSchema, 2);
  EXPECT_EQ(counts.schemaNotSwitched, 1);
  EXPECT_EQ(counts.noCostCentre, 1);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.stored, 3);
  EXPECT_EQ(counts.reconnects, 1);
}

}  // namespace
