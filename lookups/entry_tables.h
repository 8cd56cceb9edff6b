// How the memories of lookups (lookup_memory.h, badge_assignments.h) grow
// the tables they keep their entries and texts in: an entry refers to its
// texts by where they start in one block of texts, and a table that cannot
// grow leaves what it holds as it was.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Where a column's text starts in the block of texts, plus one, fits in 32
// bits: the block stays below this many bytes.
inline constexpr std::size_t kMaxTextBytes = 0xFFFFFFFFu;

// Room for more in a vector without moving what it holds when it throws:
// reserve either takes effect whole or not at all, and keeps the doubling.
template <typename T>
void makeRoomIn(std::vector<T>& items, std::size_t more) {
  if (items.capacity() - items.size() >= more) return;
  items.reserve(std::max(items.size() + more, 2 * items.capacity()));
}
