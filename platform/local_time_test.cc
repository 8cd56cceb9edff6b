/*
 * Checks formatLocalTimestamp on a fixed instant: fourteen digits whose date is right in any time
 * zone, and an emptied buffer when the stamp does not fit.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 2024-06-15 12:00:00 UTC: no time zone moves it out of 14 or 15 June.
constexpr std::time_t kMidJune2024 = 1718452800;

TEST(LocalTime, FormatsFourteenDigits) {
  char stamp[15];
  formatLocalTimestamp(kMidJune2024, stamp, sizeof stamp);
  ASSERT_EQ(std::strlen(stamp), 14u) << stamp;
  EXPECT_EQ(std::string(stamp).find_first_not_of("0123456789"), std::string::npos) << stamp;
  const std::string day(stamp, 8);
  EXPECT_TRUE(day == "20240615" || day == "20240614") << stamp;
}

TEST(LocalTime, LeavesTheOutputEmptyWhenItDoesNotFit) {
  // Fourteen bytes leave no room for the NUL after fourteen digits, so strftime returns 0 and the
  // earlier text must be cleared.
  char stamp[14] = "unchanged";
  formatLocalTimestamp(kMidJune2024, stamp, sizeof stamp);
  EXPECT_STREQ(stamp, "");
}

}  // namespace
