#include "common/text_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// A field holding bytes as the reader leaves them, zero bytes included.
FixedText<9> field(std::string_view bytes) {
  FixedText<9> text;
  std::memcpy(text.bytes, bytes.data(), std::min(bytes.size(), FixedText<9>::kCapacity));
  return text;
}

// The pieces stand for printf's conversions: the same bytes for every kind
// of field, also one that stops at a zero byte within it, one that fills it,
// one longer than the padding, and bytes above 0x7F.
TEST(TextLine, WritesWhatPrintfWritesForTheSameConversions) {
  const struct {
    std::string_view bytes;
    int number;
  } cases[] = {
      {"", 0},
      {"4711", 7},
      {"12345678", -1},
      {"10\0009"sv, INT_MAX},
      {"\xF6\xFF", INT_MIN},
  };
  for (const auto& c : cases) {
    const FixedText<9> text = field(c.bytes);
    char expected[128];
    const int length = std::snprintf(expected, sizeof expected, "[%d]: <%s>,%-6s,%-8s,%-2s\n", c.number,
                                     text.c_str(), text.c_str(), text.c_str(), text.c_str());
    TextLine<128> line;
    line.add("[").add(c.number).add("]: <").add(text).add(">,").addPadded(text, 6).add(",");
    line.addPadded(text, 8).add(",").addPadded(text, 2).add("\n");
    EXPECT_EQ(line.view(), std::string_view(expected, static_cast<std::size_t>(length)))
        << testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(line.fits());
  }
}

TEST(TextLine, CutsWhatDoesNotFitAndSaysSo) {
  TextLine<6> line;
  line.add("abcd").addPadded(field("xy"), 4);
  EXPECT_EQ(line.view(), "abcdxy");
  EXPECT_FALSE(line.fits());
  TextLine<3> numbers;
  numbers.add(12345);
  EXPECT_EQ(numbers.view(), "123");
  EXPECT_FALSE(numbers.fits());
}

}  // namespace
