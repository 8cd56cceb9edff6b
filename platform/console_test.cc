#include "platform/console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// What consolePrintf wrote for one message, read back from a file.
template <typename... Args>
std::string printed(const char* format, Args... args) {
  TempDir dir;
  FILE* file = std::fopen(dir.file("console.txt").c_str(), "w+b");
  if (file == nullptr) return "(no file)";
  consoleSetStream(file);
  consolePrintf(format, args...);
  consoleSetStream(nullptr);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

template <typename... Args>
std::string expected(const char* format, Args... args) {
  char text[4096];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Messages are written the short way where they can be, by printf where
// not: the bytes are printf's either way.
TEST(Console, PrintsWhatPrintfPrints) {
  const std::string high = "K\xF6ln \xC4nderung %s %d";
  const std::string longText(1500, 'x');
  EXPECT_EQ(printed("[%d]: <%s>, <%s> eingelesen.\n", 3, "150324", high.c_str()),
            expected("[%d]: <%s>, <%s> eingelesen.\n", 3, "150324", high.c_str()));
  EXPECT_EQ(printed("%i%% %d %d|%s|\n", -7, INT_MIN, INT_MAX, ""),
            expected("%i%% %d %d|%s|\n", -7, INT_MIN, INT_MAX, ""));
  EXPECT_EQ(printed("a text %s end\n", longText.c_str()), expected("a text %s end\n", longText.c_str()));
  EXPECT_EQ(printed("%5s|%-3d|%ld|%c\n", "ab", 7, 123456789012L, 'z'),
            expected("%5s|%-3d|%ld|%c\n", "ab", 7, 123456789012L, 'z'));
}

// The null device has another name on every platform ("/dev/null", "NUL").
TEST(Console, DiscardStreamTakesWrites) {
  FILE* discard = consoleDiscardStream();
  ASSERT_NE(discard, nullptr);
  EXPECT_GE(std::fputs("nobody reads this\n", discard), 0);
  EXPECT_EQ(std::fflush(discard), 0);
}

}  // namespace
