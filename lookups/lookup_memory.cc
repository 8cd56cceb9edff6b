/*
 * Builds lookup keys byte by byte and keeps the server's answers in two flat tables, one per
 * scope, each holding an entries vector, one block of column texts and a HashSlots index over
 * entry positions. remember hashes the key's bytes and passes them to that scope's Answers::add,
 * dropping any std::bad_alloc. recall hashes the same bytes and rebuilds an answer whose column
 * pointers point into that scope's text block. makeRoom and the forget calls only ever drop a
 * whole scope's table, never single entries.
 */
#include "lookups/lookup_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lookups/entry_tables.h"

void LookupKey::add(std::string_view value) {
  // One byte is kept for the terminator: with size_ at 45, a 2-byte value needs 3 and fits, while
  // a 3-byte value needs 4 and marks the key incomplete. Once a key is incomplete, every later add
  // is ignored.
  if (!complete_ || value.size() + 1 > kCapacity - size_) {
    complete_ = false;
    return;
  }
  // An empty value still gets its zero byte, so it still counts as a value; the copy is skipped
  // because an empty view's data() may be null.
  if (!value.empty()) std::memcpy(bytes_ + size_, value.data(), value.size());
  size_ += value.size();
  bytes_[size_++] = '\0';
}

bool LookupMemory::Answers::hasKey(std::size_t n, std::string_view key) const {
  const Entry& entry = entries_[n];
  return entry.keySize == key.size() && std::memcmp(entry.key, key.data(), key.size()) == 0;
}

std::optional<LookupAnswer> LookupMemory::Answers::find(std::string_view key, std::size_t hash) const {
  const std::size_t found = index_.find(hash, [&](std::size_t n) { return hasKey(n, key); });
  if (found == HashSlots::kNotFound) return std::nullopt;
  const Entry& entry = entries_[found];
  LookupAnswer answer;
  answer.result = entry.result;
  for (std::size_t i = 0; i < LookupAnswer::kMaxColumns; ++i) {
    // Offsets are stored plus one, so 0 stays free for NULL: a text at offset 0 is stored as 1 and
    // read back as texts_.data().
    if (entry.columns[i] != 0) answer.columns[i] = texts_.data() + entry.columns[i] - 1;
  }
  return answer;
}

void LookupMemory::Answers::add(std::string_view key, std::size_t hash, const char* const* row,
                                std::size_t columnCount) {
  // This returns before any lookup of the key, so once the table is full even an answer for a key
  // already held is dropped.
  if (entries_.size() >= kMaxAnswers) return;
  // Everything that can fail comes first; then nothing can.
  index_.growFor(entries_.size(), [this](std::size_t n) {
    // Entries do not store their hash, so growing the index hashes each stored key again.
    return HashSlots::hashOf(std::string_view(entries_[n].key, entries_[n].keySize));
  });
  makeRoomIn(entries_, 1);
  columnCount = row == nullptr ? 0 : std::min(columnCount, LookupAnswer::kMaxColumns);
  std::size_t lengths[LookupAnswer::kMaxColumns] = {};
  std::size_t textBytes = 0;
  for (std::size_t i = 0; i < columnCount; ++i) {
    // Each length counts its terminator: "1001" adds 5 bytes.
    if (row[i] != nullptr) textBytes += (lengths[i] = std::strlen(row[i])) + 1;
  }
  if (texts_.size() + textBytes >= kMaxTextBytes) throw std::bad_alloc();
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
  // A position below entries_.size() is an entry with an equal key, which is overwritten in place.
  // Its earlier texts stay in texts_.
  const std::size_t at = index_.insert(hash, entries_.size(), [&](std::size_t n) { return hasKey(n, key); });
  if (at < entries_.size()) {
    entries_[at] = entry;
    return;
  }
  entries_.push_back(entry);
}

void LookupMemory::Answers::forget() {
  // Swapped out rather than cleared, so that their memory goes back too.
  std::vector<Entry>().swap(entries_);
  std::vector<char>().swap(texts_);
  index_.clear();
}

std::optional<LookupAnswer> LookupMemory::recall(const LookupKey& key) const {
  if (!key.complete()) return std::nullopt;
  return of(key.scope()).find(key.view(), HashSlots::hashOf(key.view()));
}

void LookupMemory::remember(const LookupKey& key, const char* const* row, std::size_t columnCount) noexcept {
  if (!key.complete()) return;
  try {
    of(key.scope()).add(key.view(), HashSlots::hashOf(key.view()), row, columnCount);
  } catch (const std::bad_alloc&) {
  }
}

void LookupMemory::makeRoom(std::size_t room) {
  for (Answers* answers : {&central_, &currentSchema_}) {
    // With 49,999 answers in a scope, makeRoom(1) keeps them and makeRoom(2) forgets them.
    if (answers->size() + room > kMaxAnswers) answers->forget();
  }
}

void LookupMemory::forgetAll() {
  central_.forget();
  currentSchema_.forget();
}
