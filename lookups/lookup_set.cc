#include "lookups/lookup_set.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <new>

namespace {

constexpr std::string_view kDerivedTableEnd = ") AS q";
// The server's answer to a statement it cannot parse: one without table
// value constructors (MariaDB before 10.3, MySQL).
constexpr std::uint32_t kSyntaxError = 1064;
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
  // The first row names the columns; the others follow as a table value
  // constructor, or each as a SELECT of its own.
  const char* head = count_ == 0     ? "SELECT "
                     : !tableValues_ ? " UNION ALL SELECT "
                     : count_ == 1   ? " UNION ALL VALUES ("
                                     : ", (";
  bool fits = append(head) && append(std::string_view(number, numberEnd - number)) &&
              append(count_ == 0 ? " AS k" : "");
  const char* const* name = form_->valueNames;
  for (const std::string_view value : quotedValues) {
    fits = fits && append(", '") && append(value) && append("'");
    if (count_ == 0) fits = fits && append(" AS ") && append(*name);
    ++name;
  }
  if (count_ > 0 && tableValues_) fits = fits && append(")");
  if (!fits) {
    length_ = before;
    return false;
  }
  slots_[slot(key)] = static_cast<std::uint16_t>(count_);
  keys_[count_++] = key;
  return true;
}

namespace {

// Remembers the answers that are for certain the single statement's: no
// row, or exactly one.
class CertainAnswers final : public LookupSetAnswers {
 public:
  CertainAnswers(LookupMemory& memory, std::size_t columnCount)
      : memory_(memory), columnCount_(columnCount) {}
  void take(const LookupKey& key, const char* const* const* rows, std::size_t count) override {
    if (count <= 1) memory_.remember(key, count == 0 ? nullptr : rows[0], columnCount_);
  }

 private:
  LookupMemory& memory_;
  std::size_t columnCount_;
};

}  // namespace

void LookupSet::run(LookupMemory& memory) {
  CertainAnswers answers(memory, form_->columnCount);
  run(answers);
}

void LookupSet::run(LookupSetAnswers& answers) {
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
      if (read(cursor)) {
        for (std::size_t i = 0; i < count_; ++i) {
          answers.take(keys_[i], rows_.data() + firstRow_[i], firstRow_[i + 1] - firstRow_[i]);
        }
      }
    } else if (session_.transactionUndoneBy() != 0) {
      session_.rollback();
    } else if (tableValues_ && count_ > 1 && session_.lastError().errorNumber == kSyntaxError) {
      tableValues_ = false;
    }
  }
  begin(*form_);
}

// Reads every row of the answer into rows_, ordered by lookup: false when
// one cannot be read or is no lookup's, or there is no memory for them.
bool LookupSet::read(QueryCursor& cursor) {
  rowsRead_.clear();
  std::fill(firstRow_, firstRow_ + count_ + 1, 0);
  try {
    for (;;) {
      DbRow row = nullptr;
      const int fetched = session_.fetchRow(cursor, row);
      if (fetched == kNoFurtherRow) break;
      if (fetched != 0 || row[0] == nullptr) return false;
      std::size_t number = 0;
      const char* end = row[0] + std::strlen(row[0]);
      const auto [parsed, error] = std::from_chars(row[0], end, number);
      if (error != std::errc() || parsed != end || number >= count_) return false;
      rowsRead_.emplace_back(number, row + 1);
      ++firstRow_[number + 1];
    }
    rows_.resize(rowsRead_.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < count_; ++i) firstRow_[i + 1] += firstRow_[i];
  // Placed by counting: the next free place of each lookup's rows.
  std::size_t next[kMaxLookups];
  std::copy(firstRow_, firstRow_ + count_, next);
  for (const auto& [number, row] : rowsRead_) rows_[next[number]++] = row;
  return true;
}
