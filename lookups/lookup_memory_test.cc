/*
 * Checks that answers come back as they were remembered, that keys differ by value, split and
 * scope, that a key too long to fit is never answered, and that the bound drops new answers until
 * makeRoom forgets a scope.
 */
#include "lookups/lookup_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The default empty second value still adds its zero byte, so a one-value key holds the tag,
// first, and two terminators.
LookupKey key(LookupScope scope, std::string_view first, std::string_view second = {}) {
  LookupKey made(scope, 'T');
  made.add(first);
  made.add(second);
  return made;
}

TEST(LookupMemory, RemembersTheRowWithItsNullColumnsOrThatThereWasNone) {
  LookupMemory memory;
  const char* row[] = {"1001", nullptr, "M1"};
  memory.remember(key(LookupScope::kCentral, "B100", "150324"), row, 3);
  // A null row with a column count of 3 is remembered as "no row".
  memory.remember(key(LookupScope::kCentral, "B999", "150324"), nullptr, 3);

  const std::optional<LookupAnswer> found = memory.recall(key(LookupScope::kCentral, "B100", "150324"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->result, 0);
  EXPECT_STREQ(found->columns[0], "1001");
  // A NULL column comes back as nullptr, not as an empty text.
  EXPECT_EQ(found->columns[1], nullptr);
  EXPECT_STREQ(found->columns[2], "M1");

  const std::optional<LookupAnswer> none = memory.recall(key(LookupScope::kCentral, "B999", "150324"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->result, kNoFurtherRow);
}

// Keys of other values, other splits of the same bytes, and another scope
// are other lookups.
TEST(LookupMemory, AnswersOnlyTheSameLookup) {
  LookupMemory memory;
  const char* row[] = {"x"};
  memory.remember(key(LookupScope::kCentral, "AB", "C"), row, 1);
  EXPECT_TRUE(memory.recall(key(LookupScope::kCentral, "AB", "C")).has_value());
  // The terminators keep the splits apart: "AB","C" gives T A B 0 C 0, while "A","BC" gives T A 0
  // B C 0.
  EXPECT_FALSE(memory.recall(key(LookupScope::kCentral, "A", "BC")).has_value());
  EXPECT_FALSE(memory.recall(key(LookupScope::kCentral, "AB", "D")).has_value());
  EXPECT_FALSE(memory.recall(key(LookupScope::kCurrentSchema, "AB", "C")).has_value());
}

TEST(LookupMemory, ForgetsTheCurrentSchemasAnswersAlone) {
  LookupMemory memory;
  const char* row[] = {"x"};
  memory.remember(key(LookupScope::kCentral, "B100"), row, 1);
  memory.remember(key(LookupScope::kCurrentSchema, "12"), row, 1);
  memory.forgetCurrentSchema();
  EXPECT_TRUE(memory.recall(key(LookupScope::kCentral, "B100")).has_value());
  EXPECT_FALSE(memory.recall(key(LookupScope::kCurrentSchema, "12")).has_value());
  memory.forgetAll();
  EXPECT_FALSE(memory.recall(key(LookupScope::kCentral, "B100")).has_value());
}

TEST(LookupMemory, AKeyWhoseValuesDoNotFitIsNeverAnswered) {
  LookupMemory memory;
  const char* row[] = {"x"};
  const std::string tooLong(LookupKey::kCapacity, 'k');
  // The tag plus 48 bytes plus the terminator needs 50 bytes, more than 48, so the first add
  // already cuts the key.
  const LookupKey cut = key(LookupScope::kCentral, tooLong);
  EXPECT_FALSE(cut.complete());
  memory.remember(cut, row, 1);
  EXPECT_FALSE(memory.recall(cut).has_value());
  // The tag, 45 bytes, a terminator and the empty value's terminator come to exactly 48, which
  // still fits.
  EXPECT_TRUE(key(LookupScope::kCentral, std::string(LookupKey::kCapacity - 3, 'k')).complete());
}

// Each answer keeps its own texts while the memory grows, up to the bound.
// Past it an answer is not remembered, and none is forgotten, until
// makeRoom, before the next group of lookups, starts afresh.
TEST(LookupMemory, KeepsEveryAnswerUpToItsBoundAndStartsAfreshOnlyToMakeRoom) {
  LookupMemory memory;
  for (std::size_t i = 0; i < LookupMemory::kMaxAnswers; ++i) {
    const std::string text = std::to_string(i);
    const char* row[] = {text.c_str(), nullptr};
    // Every seventh key remembers no row; the others remember a row whose second column is NULL.
    memory.remember(key(LookupScope::kCentral, text), i % 7 == 0 ? nullptr : row, 2);
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < LookupMemory::kMaxAnswers; ++i) {
    const std::string text = std::to_string(i);
    const std::optional<LookupAnswer> answer = memory.recall(key(LookupScope::kCentral, text));
    const bool right =
        answer.has_value() &&
        (i % 7 == 0 ? answer->result == kNoFurtherRow
                    : answer->result == 0 && answer->columns[0] == text && answer->columns[1] == nullptr);
    if (!right) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  const char* row[] = {"x"};
  // The central scope already holds kMaxAnswers answers, so this one is dropped.
  memory.remember(key(LookupScope::kCentral, "one more"), row, 1);
  // Nothing was forgotten to make room for the dropped answer.
  EXPECT_TRUE(memory.recall(key(LookupScope::kCentral, "1")).has_value());
  EXPECT_FALSE(memory.recall(key(LookupScope::kCentral, "one more")).has_value());
  memory.remember(key(LookupScope::kCurrentSchema, "other scope"), row, 1);
  // 50,000 plus 0 does not exceed the bound, so nothing is forgotten.
  memory.makeRoom(0);
  EXPECT_TRUE(memory.recall(key(LookupScope::kCentral, "1")).has_value());
  // 50,000 plus 1 exceeds the bound, so only the central scope is forgotten; the current schema's
  // single answer plus 1 fits.
  memory.makeRoom(1);
  EXPECT_FALSE(memory.recall(key(LookupScope::kCentral, "1")).has_value());
  EXPECT_TRUE(memory.recall(key(LookupScope::kCurrentSchema, "other scope")).has_value());
  // The emptied central scope takes answers again.
  memory.remember(key(LookupScope::kCentral, "one more"), row, 1);
  EXPECT_TRUE(memory.recall(key(LookupScope::kCentral, "one more")).has_value());
}

}  // namespace
