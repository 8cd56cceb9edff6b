// Many lookups of one kind asked ahead of their turn, in one statement.
//
// The statement numbers the lookups' values in a derived table and joins it
// to the lookup's table with the single statement's very conditions, each
// literal of the single statement replaced by the derived table's column:
//
//   SELECT q.k, <the single statement's columns> FROM (SELECT 0 AS k, 'B1' AS n,
//   '150324' AS d UNION ALL VALUES (1, 'B2', '160324'), (2, 'B3', '170324')) AS q
//   JOIN <its table> ON <its conditions>
//   WHERE @@sql_select_limit > 0 LIMIT 18446744073709551615
//
// The server reads a table value constructor as one unit; as many SELECTs
// joined by UNION ALL, each is prepared and optimised on its own, which
// costs it more than twice the time. A server that cannot parse the
// constructor gets the SELECTs from then on.
//
// MariaDB gives the derived table's columns the collation and the
// coercibility of the literals they are made of, so the table's column
// decides each comparison as it does against the literal: the same case,
// accent and trailing-blank rules, the same conversion into a table's other
// character set, and where a value cannot be converted, a failing statement
// (tests/process/same_effects_test.cc compares the two over several
// character sets and collations).
//
// The set hands every row the server gave for a lookup to its reader
// (LookupSetAnswers), or none of any lookup when the statement fails or its
// rows cannot all be read: what the rows mean is the reader's to decide.
// Read into a LookupMemory, an answer is remembered only where it is for
// certain the single statement's answer: no row, or exactly one row. Of
// several rows the single statement answers with the first the server
// reads, which rests on the plan the server chooses; such a lookup is left
// to the single statement at its turn, as is every lookup of a statement
// that fails.
//
// A session's sql_select_limit cuts the rows of every SELECT it sends. The
// single statement's first row survives any limit but 0, where no row comes;
// so the statement takes all its rows with a LIMIT of its own, and gives
// none when the limit is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "lookups/lookup_memory.h"
#include "session/db_batch.h"
#include "session/session.h"

// The parts of one kind's statement.
struct LookupSetForm {
  // The single statement's columns, named through the table's alias.
  const char* columns;
  std::size_t columnCount;
  // The names of the derived table's values, after its number k.
  static constexpr std::size_t kMaxValues = 2;
  std::size_t valueCount;
  const char* valueNames[kMaxValues];
  // " JOIN <table> AS <alias> ON <conditions>", the values named q.<name>.
  const char* join;
};

// What a statement of many lookups answered, for each of its lookups.
class LookupSetAnswers {
 public:
  // Every row the server gave for key, in the order it gave them; count is
  // 0 for none. Each row holds the form's columns and stays valid for the
  // call.
  virtual void take(const LookupKey& key, const char* const* const* rows, std::size_t count) = 0;

 protected:
  ~LookupSetAnswers() = default;
};

class LookupSet {
 public:
  static constexpr std::size_t kMaxLookups = 2048;
  // The statement's bytes: those of a batch, fewer where the session's
  // statement limit is lower.
  static constexpr std::size_t kMaxBytes = DbBatch::kMaxBytes;

  // The set sends its statements through session, which must outlive it.
  explicit LookupSet(Session& session) : session_(session) {}
  LookupSet(const LookupSet&) = delete;
  LookupSet& operator=(const LookupSet&) = delete;

  // Starts an empty statement of form, which must outlive the set's use.
  void begin(const LookupSetForm& form);

  // Whether key is in the statement already.
  bool holds(const LookupKey& key) const;

  // Adds the lookup of key, a complete key that the set does not hold yet,
  // with its values escaped for the session, one for each of the form's
  // names; false, with the statement unchanged, when it has no room for it.
  bool add(const LookupKey& key, std::initializer_list<std::string_view> quotedValues);

  // Sends the statement, when it holds a lookup, and hands its rows to
  // answers, each lookup's once; the set is empty afterwards, of the same
  // form.
  void run(LookupSetAnswers& answers);
  // run, remembering in memory the answers that are for certain those of
  // the single statements.
  void run(LookupMemory& memory);

  // How many lookups the statement holds.
  std::size_t size() const { return count_; }

 private:
  // Where key's number is, or would be, in slots_.
  std::size_t slot(const LookupKey& key) const;
  bool append(std::string_view text);
  bool read(QueryCursor& cursor);

  static constexpr std::size_t kSlots = 2 * kMaxLookups;  // a power of two
  static constexpr std::uint16_t kFree = 0xFFFF;

  Session& session_;
  const LookupSetForm* form_ = nullptr;
  char text_[kMaxBytes];
  std::size_t length_ = 0;
  std::size_t limit_ = kMaxBytes;  // of the statement being built
  std::size_t reserved_ = 0;       // bytes kept free for the statement's end
  bool tableValues_ = true;        // whether the rows go as a table value constructor
  LookupKey keys_[kMaxLookups];
  std::size_t count_ = 0;
  // The numbers of keys_ by their hash, open addressing.
  std::uint16_t slots_[kSlots];
  // While the answers are read: each row with its lookup's number as it
  // came, then the rows ordered by lookup, the rows of lookup i from
  // firstRow_[i] to firstRow_[i + 1].
  std::vector<std::pair<std::size_t, const char* const*>> rowsRead_;
  std::vector<const char* const*> rows_;
  std::size_t firstRow_[kMaxLookups + 1];
};
