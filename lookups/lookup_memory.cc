#include "lookups/lookup_memory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

void LookupKey::add(std::string_view value) {
  if (!complete_ || value.size() + 1 > kCapacity - size_) {
    complete_ = false;
    return;
  }
  if (!value.empty()) std::memcpy(bytes_ + size_, value.data(), value.size());
  size_ += value.size();
  bytes_[size_++] = '\0';
}

namespace {

std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

constexpr std::size_t kFirstSlots = 1024;
constexpr std::uint64_t kEntryBits = 0xFFFFFFFFu;

// Room for more in a vector without moving what it holds when it throws:
// reserve either takes effect whole or not at all, and keeps the doubling.
template <typename T>
void makeRoomIn(std::vector<T>& items, std::size_t more) {
  if (items.capacity() - items.size() >= more) return;
  items.reserve(std::max(items.size() + more, 2 * items.capacity()));
}

}  // namespace

std::uint64_t LookupMemory::Answers::slotFor(std::size_t hash, std::size_t entry) {
  return (static_cast<std::uint64_t>(hash) & ~kEntryBits) | (entry + 1);
}

std::size_t LookupMemory::Answers::findSlot(std::string_view key, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) return at;
    if ((slot & ~kEntryBits) != (static_cast<std::uint64_t>(hash) & ~kEntryBits)) continue;
    const Entry& entry = entries_[(slot & kEntryBits) - 1];
    if (entry.keySize == key.size() && std::memcmp(entry.key, key.data(), key.size()) == 0) return at;
  }
}

std::optional<LookupAnswer> LookupMemory::Answers::find(std::string_view key, std::size_t hash) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t slot = slots_[findSlot(key, hash)];
  if (slot == 0) return std::nullopt;
  const Entry& entry = entries_[(slot & kEntryBits) - 1];
  LookupAnswer answer;
  answer.result = entry.result;
  for (std::size_t i = 0; i < LookupAnswer::kMaxColumns; ++i) {
    if (entry.columns[i] != 0) answer.columns[i] = texts_.data() + entry.columns[i] - 1;
  }
  return answer;
}

void LookupMemory::Answers::growIndex() {
  std::vector<std::uint64_t> grown(std::max(kFirstSlots, 2 * slots_.size()), 0);
  const std::size_t mask = grown.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::size_t hash = hashOf(std::string_view(entries_[i].key, entries_[i].keySize));
    std::size_t at = hash & mask;
    while (grown[at] != 0) at = (at + 1) & mask;
    grown[at] = slotFor(hash, i);
  }
  slots_.swap(grown);
}

void LookupMemory::Answers::add(std::string_view key, std::size_t hash, const char* const* row,
                                std::size_t columnCount) {
  if (entries_.size() >= kMaxAnswers) return;
  // Everything that can fail comes first; then nothing can.
  if (2 * (entries_.size() + 1) > slots_.size()) growIndex();
  makeRoomIn(entries_, 1);
  columnCount = row == nullptr ? 0 : std::min(columnCount, LookupAnswer::kMaxColumns);
  std::size_t lengths[LookupAnswer::kMaxColumns] = {};
  std::size_t textBytes = 0;
  for (std::size_t i = 0; i < columnCount; ++i) {
    if (row[i] != nullptr) textBytes += (lengths[i] = std::strlen(row[i])) + 1;
  }
  if (texts_.size() + textBytes >= kEntryBits) throw std::bad_alloc();
  makeRoomIn(texts_, textBytes);

  Entry entry{};
  entry.keySize = static_cast<std::uint8_t>(key.size());
  std::memcpy(entry.key, key.data(), key.size());
  entry.result = row == nullptr ? kNoFurtherRow : 0;
  for (std::size_t i = 0; i < columnCount; ++i) {
    if (row[i] == nullptr) continue;
    entry.columns[i] = static_cast<std::uint32_t>(texts_.size() + 1);
    texts_.insert(texts_.end(), row[i], row[i] + lengths[i] + 1);
  }
  const std::size_t at = findSlot(key, hash);
  if (slots_[at] != 0) {
    entries_[(slots_[at] & kEntryBits) - 1] = entry;
    return;
  }
  entries_.push_back(entry);
  slots_[at] = slotFor(hash, entries_.size() - 1);
}

void LookupMemory::Answers::forget() {
  // Swapped out rather than cleared, so that their memory goes back too.
  std::vector<Entry>().swap(entries_);
  std::vector<char>().swap(texts_);
  std::vector<std::uint64_t>().swap(slots_);
}

std::optional<LookupAnswer> LookupMemory::recall(const LookupKey& key) const {
  if (!key.complete()) return std::nullopt;
  return of(key.scope()).find(key.view(), hashOf(key.view()));
}

void LookupMemory::remember(const LookupKey& key, const char* const* row, std::size_t columnCount) noexcept {
  if (!key.complete()) return;
  try {
    of(key.scope()).add(key.view(), hashOf(key.view()), row, columnCount);
  } catch (const std::bad_alloc&) {
  }
}

void LookupMemory::makeRoom(std::size_t room) {
  for (Answers* answers : {&central_, &currentSchema_}) {
    if (answers->size() + room > kMaxAnswers) answers->forget();
  }
}

void LookupMemory::forgetAll() {
  central_.forget();
  currentSchema_.forget();
}
