// What the server answered to the run's lookups, remembered for the rest of
// the run so that a lookup asked again is answered without a round trip.
//
// The lookups read tables that the run itself does not change, and the run
// commits nothing before its inserts, so within the reading phase a lookup
// statement answers the same whenever it is sent. An answer is kept as the
// server gave it (the first row with its NULL columns, or no row), and every
// rule for a fresh answer applies to it again when it is used. Failures are
// never remembered.
//
// A key stands for the lookup's statement text: the kind of lookup and the
// values that the text is formatted from, so equal keys mean equal texts.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/db_session.h"

// Which tables a lookup reads: those of the central schema QVSYSTEM, named
// with it, or those of the session's current schema, named without one.
enum class LookupScope { kCentral, kCurrentSchema };

// A lookup's key: a tag for its kind, then its values, each ended by a zero
// byte (no value holds one). It lives on the stack: making one never fails.
// A key whose values do not all fit stands for no text in particular: the
// memory neither answers nor remembers it.
class LookupKey {
 public:
  static constexpr std::size_t kCapacity = 48;

  LookupKey() : LookupKey(LookupScope::kCentral, '\0') {}
  LookupKey(LookupScope scope, char kind) : scope_(scope) { bytes_[size_++] = kind; }
  void add(std::string_view value);
  LookupScope scope() const { return scope_; }
  bool complete() const { return complete_; }
  std::string_view view() const { return std::string_view(bytes_, size_); }
  bool operator==(const LookupKey& other) const { return scope_ == other.scope_ && view() == other.view(); }

 private:
  LookupScope scope_;
  bool complete_ = true;
  std::size_t size_ = 0;
  char bytes_[kCapacity];
};

// One answer: no row (kNoFurtherRow), or a row (0) of up to three columns.
struct LookupAnswer {
  static constexpr std::size_t kMaxColumns = 3;
  int result = kNoFurtherRow;
  std::array<std::optional<std::string>, kMaxColumns> columns;  // nullopt for NULL
};

class LookupMemory {
 public:
  // Past this many answers of one scope the memory starts afresh: the run
  // then asks the server again, which answers the same, and the memory
  // never grows with the size of the source file.
  static constexpr std::size_t kMaxAnswers = 50000;

  // The answer remembered for key, or nullptr.
  const LookupAnswer* recall(const LookupKey& key) const;

  // Remembers the answer to key: no row when row is null, else the first
  // columnCount columns of row. Without memory for it nothing is remembered,
  // which costs the run only a round trip.
  void remember(const LookupKey& key, const char* const* row, std::size_t columnCount) noexcept;

  // Forgets the answers read from the current schema's tables: after a
  // schema switch the server accepts, their names may mean other tables.
  void forgetCurrentSchema() { currentSchema_.clear(); }
  void forgetAll();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  using Answers = std::unordered_map<std::string, LookupAnswer, Hash, std::equal_to<>>;

  Answers& of(LookupScope scope) { return scope == LookupScope::kCentral ? central_ : currentSchema_; }
  const Answers& of(LookupScope scope) const {
    return scope == LookupScope::kCentral ? central_ : currentSchema_;
  }

  Answers central_;
  Answers currentSchema_;
};
