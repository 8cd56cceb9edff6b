#include "lookups/hash_slots.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// An owner of entries as the lookups keep them: the keys in the order they
// came, and the index of them, under a hash the case chooses.
struct Keys {
  std::size_t (*hash)(std::string_view);
  std::vector<std::string> keys;
  HashSlots index;

  std::size_t find(const std::string& key) const {
    return index.find(hash(key), [&](std::size_t n) { return keys[n] == key; });
  }
  // The number the key has: its earlier one, or a new one.
  std::size_t add(const std::string& key) {
    index.growFor(keys.size(), [&](std::size_t n) { return hash(keys[n]); });
    const std::size_t number =
        index.insert(hash(key), keys.size(), [&](std::size_t n) { return keys[n] == key; });
    if (number == keys.size()) keys.push_back(key);
    return number;
  }
};

// Appended rather than joined with operator+, which mingw's GCC 12 takes
// for an overlapping copy (-Wrestrict).
std::string keyOf(int i) {
  std::string key = "B";
  key += std::to_string(i);
  return key;
}

// Enough keys for the slots to double three times from the first 1024.
constexpr int kKeys = 3000;

TEST(HashSlots, FindsEveryKeyUnderItsNumberThroughGrowthAndCollisions) {
  const struct {
    const char* name;
    std::size_t (*hash)(std::string_view);
  } cases[] = {
      {"the owners' hash", HashSlots::hashOf},
      // Every key starts at the same slot and has the same high half: each
      // is told apart by the owner alone.
      {"one hash for all keys", [](std::string_view) -> std::size_t { return 7; }},
      // Keys that start at the same slot but differ in the high half.
      {"one slot, hashes apart",
       [](std::string_view key) { return HashSlots::hashOf(key) & ~std::size_t{0xFFFF}; }},
      // Keys that start at the last slot of any size wrap to the first.
      {"the last slot",
       [](std::string_view key) { return HashSlots::hashOf(key) | std::size_t{0xFFFFFFFF}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Keys owner{c.hash, {}, {}};
    EXPECT_EQ(owner.find(keyOf(0)), HashSlots::kNotFound);  // no slots yet
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(owner.add(keyOf(i)), static_cast<std::size_t>(i));
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(owner.find(keyOf(i)), static_cast<std::size_t>(i)) << keyOf(i);
    EXPECT_EQ(owner.find(keyOf(kKeys)), HashSlots::kNotFound);
    // A key added again keeps its number, and no entry is added.
    EXPECT_EQ(owner.add(keyOf(1234)), 1234u);
    EXPECT_EQ(owner.keys.size(), static_cast<std::size_t>(kKeys));
  }
}

TEST(HashSlots, ClearForgetsEveryKeyAndStartsAfresh) {
  Keys owner{HashSlots::hashOf, {}, {}};
  for (int i = 0; i < 2000; ++i) owner.add(keyOf(i));
  owner.index.clear();
  EXPECT_EQ(owner.find(keyOf(5)), HashSlots::kNotFound);
  owner.keys.clear();
  EXPECT_EQ(owner.add(keyOf(7)), 0u);
  EXPECT_EQ(owner.find(keyOf(7)), 0u);
  EXPECT_EQ(owner.find(keyOf(5)), HashSlots::kNotFound);
}

}  // namespace
