// What the server answered to the run's lookups, remembered for the rest of
// the run so that a lookup asked again is answered without a round trip.
//
// The lookups read tables that the run itself does not change, and the run
// commits nothing before its inserts, so within the reading phase a lookup
// statement answers the same whenever it is sent. An answer is kept as the
// server gave it (the first row with its NULL columns, or no row), to the
// single statement or to a statement of many lookups (lookups/lookup_set.h), and
// every rule for a fresh answer applies to it again when it is used.
// Failures are never remembered.
//
// A key stands for the lookup's statement text: the kind of lookup and the
// values that the text is formatted from, so equal keys mean equal texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lookups/hash_slots.h"
#include "session/session.h"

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

// One answer: no row (kNoFurtherRow), or a row (0) of up to three columns,
// each a NUL-terminated text or nullptr for NULL. The texts belong to the
// memory and stay valid until it next remembers or forgets.
struct LookupAnswer {
  static constexpr std::size_t kMaxColumns = 3;
  int result = kNoFurtherRow;
  const char* columns[kMaxColumns] = {};
};

class LookupMemory {
 public:
  // Answers of one scope remembered at most, so that the memory never grows
  // with the size of the source file. An answer past it is not remembered;
  // makeRoom starts afresh, where no answer waits for its use, and the run
  // then asks the server again, which answers the same.
  static constexpr std::size_t kMaxAnswers = 50000;

  // The answer remembered for key, if any.
  std::optional<LookupAnswer> recall(const LookupKey& key) const;

  // Remembers the answer to key: no row when row is null, else the first
  // columnCount columns of row. Past kMaxAnswers, or without memory for it,
  // nothing is remembered, which costs the run only a round trip.
  void remember(const LookupKey& key, const char* const* row, std::size_t columnCount) noexcept;

  // Forgets the answers of each scope where fewer than room more fit under
  // kMaxAnswers: called before a group of lookups is asked for, with room
  // for all the answers the group remembers, so that none of them is
  // forgotten before the group has used it.
  void makeRoom(std::size_t room);

  // Forgets the answers read from the current schema's tables: after a
  // schema switch the server accepts, their names may mean other tables.
  void forgetCurrentSchema() { currentSchema_.forget(); }
  void forgetAll();

 private:
  // The answers of one scope, in a flat table: the entries in the order
  // they came, the column texts one after the other in one block, and an
  // open-addressing index of the entries by the keys' hash. A run asks a
  // remembered answer several times per booking; a table of nodes cost it
  // a cache miss at each step.
  class Answers {
   public:
    std::optional<LookupAnswer> find(std::string_view key, std::size_t hash) const;
    // May throw std::bad_alloc, leaving what was remembered before intact.
    void add(std::string_view key, std::size_t hash, const char* const* row, std::size_t columnCount);
    // Forgets every answer and gives the memory back.
    void forget();
    std::size_t size() const { return entries_.size(); }

   private:
    struct Entry {
      std::uint8_t keySize;
      char key[LookupKey::kCapacity];
      int result;
      // Where each column's text starts in texts_, plus one; 0 for NULL.
      std::uint32_t columns[LookupAnswer::kMaxColumns];
    };
    // Whether entry number n has key.
    bool hasKey(std::size_t n, std::string_view key) const;

    std::vector<Entry> entries_;
    std::vector<char> texts_;
    HashSlots index_;  // of entries_
  };

  Answers& of(LookupScope scope) { return scope == LookupScope::kCentral ? central_ : currentSchema_; }
  const Answers& of(LookupScope scope) const {
    return scope == LookupScope::kCentral ? central_ : currentSchema_;
  }

  Answers central_;
  Answers currentSchema_;
};
