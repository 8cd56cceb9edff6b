#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

// The null device has another name on every platform ("/dev/null", "NUL").
TEST(Console, DiscardStreamTakesWrites) {
  FILE* discard = consoleDiscardStream();
  ASSERT_NE(discard, nullptr);
  EXPECT_GE(std::fputs("nobody reads this\n", discard), 0);
  EXPECT_EQ(std::fflush(discard), 0);
}

}  // namespace
