#include "lookups/lookup_set.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

namespace {

constexpr std::string_view kDerivedTableEnd = ") AS q";
constexpr std::string_view kTail = " WHERE @@sql_select_limit > 0 LIMIT 18446744073709551615";

}  // namespace

void LookupSet::begin(const LookupSetForm& form) {
  form_ = &form;
  // Asked at each statement's start: the session may have been made again
  // on another server since the last.
  limit_ = std::min(kMaxBytes, session_.statementLimit());
  // What run() appends, and the end byte.
  reserved_ = kDerivedTableEnd.size() + std::strlen(form.join) + kTail.size() + 1;
  count_ = 0;
  std::memset(slots_, 0xFF, sizeof slots_);
  length_ = 0;
  append("SELECT q.k, ");
  append(form.columns);
  append(" FROM (");
}

std::size_t LookupSet::slot(const LookupKey& key) const {
  std::size_t at = std::hash<std::string_view>()(key.view()) & (kSlots - 1);
  while (slots_[at] != kFree && !(keys_[slots_[at]] == key)) at = (at + 1) & (kSlots - 1);
  return at;
}

bool LookupSet::holds(const LookupKey& key) const { return slots_[slot(key)] != kFree; }

// Appends text when it leaves room for the statement's end.
bool LookupSet::append(std::string_view text) {
  if (length_ + reserved_ > limit_ || text.size() > limit_ - reserved_ - length_) return false;
  std::memcpy(text_ + length_, text.data(), text.size());
  length_ += text.size();
  return true;
}

bool LookupSet::add(const LookupKey& key, std::initializer_list<std::string_view> quotedValues) {
  if (count_ == kMaxLookups) return false;
  const std::size_t before = length_;
  char number[24];
  const auto [numberEnd, error] = std::to_chars(number, number + sizeof number, count_);
  (void)error;  // a std::size_t always fits
  // The first row names the columns.
  bool fits = append(count_ == 0 ? "SELECT " : " UNION ALL SELECT ") &&
              append(std::string_view(number, numberEnd - number)) && append(count_ == 0 ? " AS k" : "");
  const char* const* name = form_->valueNames;
  for (const std::string_view value : quotedValues) {
    fits = fits && append(", '") && append(value) && append("'");
    if (count_ == 0) fits = fits && append(" AS ") && append(*name);
    ++name;
  }
  if (!fits) {
    length_ = before;
    return false;
  }
  slots_[slot(key)] = static_cast<std::uint16_t>(count_);
  keys_[count_++] = key;
  return true;
}

void LookupSet::run(LookupMemory& memory) {
  if (count_ > 0) {
    // Every append kept room for these.
    for (const std::string_view end : {kDerivedTableEnd, std::string_view(form_->join), kTail}) {
      std::memcpy(text_ + length_, end.data(), end.size());
      length_ += end.size();
    }
    text_[length_] = '\0';
    QueryCursor cursor(text_);
    // A failure is no answer: each lookup is asked at its turn. What a
    // server undid was reads alone.
    if (session_.execute(cursor) == 0) {
      remember(cursor, memory);
    } else if (session_.transactionUndoneBy() != 0) {
      session_.rollback();
    }
  }
  begin(*form_);
}

void LookupSet::remember(QueryCursor& cursor, LookupMemory& memory) {
  std::fill(found_, found_ + count_, Found{nullptr, 0});
  for (;;) {
    DbRow row = nullptr;
    const int fetched = session_.fetchRow(cursor, row);
    if (fetched == kNoFurtherRow) break;
    if (fetched != 0 || row[0] == nullptr) return;
    std::size_t number = 0;
    const char* end = row[0] + std::strlen(row[0]);
    const auto [parsed, error] = std::from_chars(row[0], end, number);
    if (error != std::errc() || parsed != end || number >= count_) return;
    if (found_[number].rows++ == 0) found_[number].row = row + 1;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (found_[i].rows <= 1) memory.remember(keys_[i], found_[i].row, form_->columnCount);
  }
}
