/*
 * Tests the lookup memory through its public calls alone, building every key with the kind tag 'T'
 * and one or two values, and checking what recall returns after remember, after each forget call,
 * for a key too long to fit, and past the size bound.
 */
#include "db/lookup_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The second value defaults to empty, and an empty value still adds its zero byte, so key(s, "AB")
// and key(s, "AB", "") make the same key.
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
  memory.remember(key(LookupScope::kCentral, "B999", "150324"), nullptr, 3);

  const LookupAnswer* found = memory.recall(key(LookupScope::kCentral, "B100", "150324"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->result, 0);
  EXPECT_EQ(found->columns[0], "1001");
  EXPECT_FALSE(found->columns[1].has_value());
  EXPECT_EQ(found->columns[2], "M1");

  const LookupAnswer* none = memory.recall(key(LookupScope::kCentral, "B999", "150324"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->result, kNoFurtherRow);
}

// Keys of other values, other splits of the same bytes, and another scope
// are other lookups.
TEST(LookupMemory, AnswersOnlyTheSameLookup) {
  LookupMemory memory;
  const char* row[] = {"x"};
  memory.remember(key(LookupScope::kCentral, "AB", "C"), row, 1);
  EXPECT_NE(memory.recall(key(LookupScope::kCentral, "AB", "C")), nullptr);
  // The zero byte ending each value keeps "AB","C" (T AB\0 C\0) apart from "A","BC" (T A\0 BC\0),
  // though the joined bytes of the values match.
  EXPECT_EQ(memory.recall(key(LookupScope::kCentral, "A", "BC")), nullptr);
  EXPECT_EQ(memory.recall(key(LookupScope::kCentral, "AB", "D")), nullptr);
  EXPECT_EQ(memory.recall(key(LookupScope::kCurrentSchema, "AB", "C")), nullptr);
}

TEST(LookupMemory, ForgetsTheCurrentSchemasAnswersAlone) {
  LookupMemory memory;
  const char* row[] = {"x"};
  memory.remember(key(LookupScope::kCentral, "B100"), row, 1);
  memory.remember(key(LookupScope::kCurrentSchema, "12"), row, 1);
  memory.forgetCurrentSchema();
  EXPECT_NE(memory.recall(key(LookupScope::kCentral, "B100")), nullptr);
  EXPECT_EQ(memory.recall(key(LookupScope::kCurrentSchema, "12")), nullptr);
  memory.forgetAll();
  EXPECT_EQ(memory.recall(key(LookupScope::kCentral, "B100")), nullptr);
}

TEST(LookupMemory, AKeyWhoseValuesDoNotFitIsNeverAnswered) {
  LookupMemory memory;
  const char* row[] = {"x"};
  // A 48-byte value needs 49 bytes after the one-byte tag, which leaves only 47, so the key is
  // incomplete; a 45-byte value plus its zero byte and the empty second value's zero byte fill
  // exactly 48.
  const std::string tooLong(LookupKey::kCapacity, 'k');
  const LookupKey cut = key(LookupScope::kCentral, tooLong);
  EXPECT_FALSE(cut.complete());
  memory.remember(cut, row, 1);
  EXPECT_EQ(memory.recall(cut), nullptr);
  EXPECT_TRUE(key(LookupScope::kCentral, std::string(LookupKey::kCapacity - 3, 'k')).complete());
}

TEST(LookupMemory, StartsAfreshPastItsBound) {
  LookupMemory memory;
  const char* row[] = {"x"};
  for (std::size_t i = 0; i < LookupMemory::kMaxAnswers; ++i) {
    memory.remember(key(LookupScope::kCentral, std::to_string(i)), row, 1);
  }
  EXPECT_NE(memory.recall(key(LookupScope::kCentral, "0")), nullptr);
  // The map already holds kMaxAnswers entries, so this remember clears it before inserting,
  // leaving only the new answer.
  memory.remember(key(LookupScope::kCentral, "one more"), row, 1);
  EXPECT_EQ(memory.recall(key(LookupScope::kCentral, "0")), nullptr);
  EXPECT_NE(memory.recall(key(LookupScope::kCentral, "one more")), nullptr);
}

}  // namespace
