// The assignment rows of badges, fetched once per badge for all its booking
// days, and the badge lookup's answer for one day decided from them.
//
// The badge lookup selects the rows of a badge with AswSta < 4 whose AswGVo
// is not after the booking day and whose AswGbi is not before it or is
// NULL, the day being str_to_date(day,'%d%m%y'). The statement of many
// badges (lookups/lookup_statements.cc) leaves the day out: the server
// still matches the badge text (its collation, its trailing blanks) and the
// status, and hands back every such row with its dates, each as its text
// and as the number that "+ 0" makes of it. The day is then compared here,
// where the comparison is certain to be the server's:
//
// - the day is six digits DDMMYY of a date that exists; the server reads
//   00-69 as 20xx and 70-99 as 19xx. A zero day or month, a day past the
//   month's end or any other byte is read by the server in ways that rest
//   on its version and sql_mode: such a day is not decided here;
// - a date column is NULL, or a valid DATE from 1000 on: its text
//   YYYY-MM-DD and its number YYYYMMDD. A DATETIME has a longer text, and a
//   text column whose value reads YYYY-MM-DD has a number of four digits,
//   so either leaves its row undecided, as does a zero or invalid date;
// - a NULL AswGVo matches no day; a NULL AswGbi is an open end.
//
// The answer is certain when every row is decided: no row matches (no row),
// or exactly one does (its AswPnr, AswLiz and AswMnd). Of two or more the
// single statement answers with the first the server reads, which rests on
// its plan: that, and every undecided answer, is left to the single
// statement.
//
// Like the memory of answers (lookups/lookup_memory.h), the rows stand for
// the tables of the reading phase, which the run does not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lookups/hash_slots.h"
#include "lookups/lookup_memory.h"

// The booking day DDMMYY as the server's str_to_date(day,'%d%m%y') reads it
// for certain, as the number YYYYMMDD; 0 where that is not certain.
std::uint32_t certainBookingDay(std::string_view day);

class BadgeAssignments {
 public:
  // The columns of one row, in the statement's order.
  enum Column : std::size_t {
    kValidFrom,  // AswGVo and AswGVo + 0
    kValidFromNumber,
    kValidTo,  // AswGbi and AswGbi + 0
    kValidToNumber,
    kPersonnelNumber,  // AswPnr, AswLiz, AswMnd: the single statement's columns
    kLicence,
    kTenant,
    kColumnCount
  };
  // Badges remembered at most; see makeRoom.
  static constexpr std::size_t kMaxBadges = 50000;
  // Rows of one badge kept at most; a badge with more is remembered as
  // undecided for every day.
  static constexpr std::size_t kMaxRowsOfBadge = 64;

  // Whether the rows of the badge of key are remembered.
  bool holds(const LookupKey& key) const;

  // Remembers the count rows of the badge of key, each of kColumnCount
  // columns. A badge already remembered, a key that is not complete, or
  // one past kMaxBadges or without memory for it, is left as it is: its
  // lookups go to the server as single statements.
  void remember(const LookupKey& key, const char* const* const* rows, std::size_t count) noexcept;

  // The single statement's answer for the badge of key on day (DDMMYY),
  // when the remembered rows decide it for certain. The texts belong to
  // this object and stay valid until it next remembers or forgets.
  std::optional<LookupAnswer> answer(const LookupKey& key, std::string_view day) const;

  // Forgets every badge when fewer than room more fit under kMaxBadges:
  // called before a group of bookings is asked for, with room for all its
  // badges, so that no rows fetched for a group are forgotten before the
  // group has used them.
  void makeRoom(std::size_t room);

  // Forgets every badge and gives the memory back.
  void forget();

  std::size_t size() const { return badges_.size(); }

 private:
  // A date column: a date YYYYMMDD, or one of these.
  static constexpr std::uint32_t kUndecided = 0;
  static constexpr std::uint32_t kNull = 1;
  static std::uint32_t dateOf(const char* text, const char* number);

  struct Row {
    std::uint32_t validFrom;
    std::uint32_t validTo;
    // Where each column's text starts in texts_, plus one; 0 for NULL.
    std::uint32_t columns[LookupAnswer::kMaxColumns];
  };
  // 24 bytes, the key inline: a lookup reads one entry and its rows.
  struct Badge {
    std::uint8_t keySize;
    char key[15];
    std::uint32_t firstRow;
    std::uint16_t rowCount;
    bool undecided;
  };
  static_assert(1 + 13 + 1 <= sizeof(Badge::key));

  // Whether badge number n has key.
  bool hasKey(std::size_t n, std::string_view key) const;
  void add(std::string_view key, std::size_t hash, const char* const* const* rows, std::size_t count);

  std::vector<Badge> badges_;
  std::vector<Row> rows_;
  std::vector<char> texts_;
  HashSlots index_;  // of badges_
};
