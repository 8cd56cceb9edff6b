// An open-addressing index of entries that its owner keeps in a table of
// its own, numbered from 0 in the order they came. A lookup reads a slot or
// two and then the one entry, where a table of nodes cost a cache miss at
// each step.
//
// A slot holds the entry's number plus one (0: free) in its low half and
// the key's hash in its high half, so that most other keys are passed over
// without reading their entry. Slots are probed one after the other from
// the one the hash points at; there is a power of two of them, at most half
// used. The index knows no keys: the owner gives each key's hash and says
// whether an entry has the key, by a callable that the probe inlines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class HashSlots {
 public:
  static constexpr std::size_t kNotFound = SIZE_MAX;

  // The hash of a key, the same for every owner and every growth.
  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

  // The number of the entry with the key of hash, hasKey(number) telling
  // whether an entry has it; kNotFound when none has.
  template <typename HasKey>
  std::size_t find(std::size_t hash, HasKey hasKey) const {
    if (slots_.empty()) return kNotFound;
    const std::uint64_t slot = slots_[probe(hash, hasKey)];
    return slot == 0 ? kNotFound : static_cast<std::size_t>((slot & kEntryBits) - 1);
  }

  // Indexes entry under hash, unless an entry has its key already: the
  // number of that entry, or entry. Requires room, made by growFor; never
  // fails.
  template <typename HasKey>
  std::size_t insert(std::size_t hash, std::size_t entry, HasKey hasKey) {
    const std::size_t at = probe(hash, hasKey);
    if (slots_[at] != 0) return static_cast<std::size_t>((slots_[at] & kEntryBits) - 1);
    slots_[at] = (static_cast<std::uint64_t>(hash) & ~kEntryBits) | (entry + 1);
    return entry;
  }

  // Makes room for one more entry beside the entries numbered below count:
  // where it would leave more than half of the slots used, the slots double
  // (kFirstSlots at first), each entry placed again by hashOfEntry(number).
  // May throw std::bad_alloc, leaving the index as it was.
  template <typename HashOfEntry>
  void growFor(std::size_t count, HashOfEntry hashOfEntry) {
    if (2 * (count + 1) <= slots_.size()) return;
    std::vector<std::uint64_t> grown(std::max(kFirstSlots, 2 * slots_.size()), 0);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t entry = 0; entry < count; ++entry) {
      const std::size_t hash = hashOfEntry(entry);
      std::size_t at = hash & mask;
      while (grown[at] != 0) at = (at + 1) & mask;
      grown[at] = (static_cast<std::uint64_t>(hash) & ~kEntryBits) | (entry + 1);
    }
    slots_.swap(grown);
  }

  // Forgets every entry and gives the memory back.
  void clear() { std::vector<std::uint64_t>().swap(slots_); }

 private:
  static constexpr std::size_t kFirstSlots = 1024;
  static constexpr std::uint64_t kEntryBits = 0xFFFFFFFFu;

  // The slot of the entry with the key of hash, or the free slot where it
  // would go. Requires slots.
  template <typename HasKey>
  std::size_t probe(std::size_t hash, HasKey& hasKey) const {
    const std::uint64_t hashBits = static_cast<std::uint64_t>(hash) & ~kEntryBits;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return at;
      if ((slot & ~kEntryBits) == hashBits && hasKey(static_cast<std::size_t>((slot & kEntryBits) - 1))) {
        return at;
      }
    }
  }

  std::vector<std::uint64_t> slots_;
};
