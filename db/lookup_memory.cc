/*
 * Keys are built by bounded appends into a fixed stack buffer, and the memory keeps one map per
 * scope from a key's bytes to a copied answer; recall and remember both pass over a key that is
 * not complete, so such a key is never stored or found.
 */
#include "db/lookup_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

void LookupKey::add(std::string_view value) {
  // Once one value fails to fit, the key stays incomplete for every later add; the +1 is the
  // ending zero byte, so after the one-byte kind tag a 47-byte value needs 48 bytes with 47 left
  // and is refused.
  if (!complete_ || value.size() + 1 > kCapacity - size_) {
    complete_ = false;
    return;
  }
  if (!value.empty()) std::memcpy(bytes_ + size_, value.data(), value.size());
  size_ += value.size();
  bytes_[size_++] = '\0';
}

const LookupAnswer* LookupMemory::recall(const LookupKey& key) const {
  if (!key.complete()) return nullptr;
  const Answers& answers = of(key.scope());
  const auto found = answers.find(key.view());
  return found == answers.end() ? nullptr : &found->second;
}

void LookupMemory::remember(const LookupKey& key, const char* const* row, std::size_t columnCount) noexcept {
  if (!key.complete()) return;
  try {
    LookupAnswer answer;
    if (row != nullptr) {
      answer.result = 0;
      for (std::size_t i = 0; i < std::min(columnCount, LookupAnswer::kMaxColumns); ++i) {
        if (row[i] != nullptr) answer.columns[i] = std::string(row[i]);
      }
    }
    Answers& answers = of(key.scope());
    if (answers.size() >= kMaxAnswers) answers.clear();
    answers.insert_or_assign(std::string(key.view()), std::move(answer));
  } catch (const std::bad_alloc&) {
  }
}

void LookupMemory::forgetAll() {
  // Swapped out rather than cleared, so that their memory goes back too.
  Answers().swap(central_);
  Answers().swap(currentSchema_);
}
