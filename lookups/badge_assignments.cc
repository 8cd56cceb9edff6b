/*
 * Remembers, for each badge key, the assignment rows that one statement fetched for many badges,
 * and decides from them the single badge lookup's answer for one booking day. remember screens the
 * key and calls add, which grows the hash index and reserves all three vectors before writing
 * anything, so a bad_alloc leaves the stored badges as they were and is swallowed. badges_ holds
 * each key inline with the range of its rows in rows_, each row points at its NUL-terminated texts
 * in texts_ by offset plus one, and index_ maps a key's hash to its badge number.
 */
#include "lookups/badge_assignments.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lookups/entry_tables.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of count digits at text, which must all be digits.
bool digits(const char* text, std::size_t count, std::uint32_t& number) {
  number = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigit(text[i])) return false;
    // At most eight digits are read, so the value stays below 100000000 and fits in 32 bits.
    number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return true;
}

bool dateExists(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

std::uint32_t certainBookingDay(std::string_view day) {
  std::uint32_t dd = 0, mm = 0, yy = 0;
  if (day.size() != 6 || !digits(day.data(), 2, dd) || !digits(day.data() + 2, 2, mm) ||
      !digits(day.data() + 4, 2, yy)) {
    return 0;
  }
  // For "150324": dd 15, mm 3, yy 24, year 2024, result 20240315; yy 69 gives 2069 and yy 70 gives
  // 1970.
  const std::uint32_t year = yy < 70 ? 2000 + yy : 1900 + yy;
  if (!dateExists(year, mm, dd)) return 0;
  return year * 10000 + mm * 100 + dd;
}

std::uint32_t BadgeAssignments::dateOf(const char* text, const char* number) {
  if (text == nullptr && number == nullptr) return kNull;
  // One DATE column cannot have only one of its text and number NULL, so such a column is not
  // decided.
  if (text == nullptr || number == nullptr) return kUndecided;
  // YYYY-MM-DD, and YYYYMMDD the same date.
  std::uint32_t year = 0, month = 0, day = 0, asNumber = 0;
  // A DATETIME text such as "2020-01-01 00:00:00" fails the length, and a text column's number
  // "2020" fails the eight digits.
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 4, year) ||
      !digits(text + 5, 2, month) || !digits(text + 8, 2, day) || std::strlen(number) != 8 ||
      !digits(number, 8, asNumber)) {
    return kUndecided;
  }
  const std::uint32_t date = year * 10000 + month * 100 + day;
  if (asNumber != date || year < 1000 || !dateExists(year, month, day)) return kUndecided;
  return date;
}

bool BadgeAssignments::hasKey(std::size_t n, std::string_view key) const {
  const Badge& badge = badges_[n];
  return badge.keySize == key.size() && std::memcmp(badge.key, key.data(), key.size()) == 0;
}

bool BadgeAssignments::holds(const LookupKey& key) const {
  if (!key.complete()) return false;
  const std::string_view view = key.view();
  return index_.find(HashSlots::hashOf(view), [&](std::size_t n) { return hasKey(n, view); }) !=
         HashSlots::kNotFound;
}

void BadgeAssignments::add(std::string_view key, std::size_t hash, const char* const* const* rows,
                           std::size_t count) {
  // Everything that can fail comes first; then nothing can.
  index_.growFor(badges_.size(), [this](std::size_t n) {
    return HashSlots::hashOf(std::string_view(badges_[n].key, badges_[n].keySize));
  });
  // A badge with too many rows is stored with none but still held, so it is not fetched again and
  // answer gives nullopt for every day.
  const bool undecided = count > kMaxRowsOfBadge;
  if (undecided) count = 0;
  std::size_t textBytes = 0;
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t c = kPersonnelNumber; c < kColumnCount; ++c) {
      if (rows[r][c] != nullptr) textBytes += std::strlen(rows[r][c]) + 1;
    }
  }
  // Throws as a failed allocation would, so the offset plus one in Row::columns fits in 32 bits
  // and remember drops the badge.
  if (texts_.size() + textBytes >= kMaxTextBytes) throw std::bad_alloc();
  // With room reserved in every vector, nothing after this line allocates, so no badge is left
  // half written.
  makeRoomIn(badges_, 1);
  makeRoomIn(rows_, count);
  makeRoomIn(texts_, textBytes);

  Badge badge{};
  badge.keySize = static_cast<std::uint8_t>(key.size());
  std::memcpy(badge.key, key.data(), key.size());
  badge.firstRow = static_cast<std::uint32_t>(rows_.size());
  badge.rowCount = static_cast<std::uint16_t>(count);
  badge.undecided = undecided;
  for (std::size_t r = 0; r < count; ++r) {
    const char* const* row = rows[r];
    Row kept{dateOf(row[kValidFrom], row[kValidFromNumber]), dateOf(row[kValidTo], row[kValidToNumber]), {}};
    for (std::size_t c = 0; c < LookupAnswer::kMaxColumns; ++c) {
      const char* text = row[kPersonnelNumber + c];
      if (text == nullptr) continue;
      // Plus one keeps 0 free for NULL: a text at offset 0 is stored as 1.
      kept.columns[c] = static_cast<std::uint32_t>(texts_.size() + 1);
      texts_.insert(texts_.end(), text, text + std::strlen(text) + 1);
    }
    rows_.push_back(kept);
  }
  // The key is not there yet (remember asked).
  index_.insert(hash, badges_.size(), [&](std::size_t n) { return hasKey(n, key); });
  badges_.push_back(badge);
}

void BadgeAssignments::remember(const LookupKey& key, const char* const* const* rows,
                                std::size_t count) noexcept {
  // A key longer than Badge::key cannot be stored inline, and a full table is emptied only by
  // makeRoom, so past kMaxBadges a badge is not remembered.
  if (!key.complete() || key.view().size() > sizeof(Badge::key) || badges_.size() >= kMaxBadges ||
      holds(key)) {
    return;
  }
  try {
    // If a later step throws after growFor succeeded, the grown index still holds exactly the
    // stored badges.
    add(key.view(), HashSlots::hashOf(key.view()), rows, count);
  } catch (const std::bad_alloc&) {
  }
}

std::optional<LookupAnswer> BadgeAssignments::answer(const LookupKey& key, std::string_view day) const {
  if (!key.complete()) return std::nullopt;
  const std::string_view view = key.view();
  const std::size_t number =
      index_.find(HashSlots::hashOf(view), [&](std::size_t n) { return hasKey(n, view); });
  if (number == HashSlots::kNotFound) return std::nullopt;
  const Badge& badge = badges_[number];
  if (badge.undecided) return std::nullopt;
  // An undecided day gives 0, yet rows with a NULL AswGVo are skipped first, so a badge with no
  // other rows answers no row even then.
  const std::uint32_t date = certainBookingDay(day);
  const Row* match = nullptr;
  std::size_t matches = 0;
  for (const Row* row = rows_.data() + badge.firstRow; row != rows_.data() + badge.firstRow + badge.rowCount;
       ++row) {
    // NULL <= day is never true, whatever the day.
    if (row->validFrom == kNull) continue;
    if (date == 0 || row->validFrom == kUndecided) return std::nullopt;
    if (row->validFrom > date) continue;
    // An undecided end counts only for a row begun by the day: a row starting after it was skipped
    // above.
    if (row->validTo == kUndecided) return std::nullopt;
    if (row->validTo != kNull && row->validTo < date) continue;
    match = row;
    ++matches;
  }
  LookupAnswer found;
  if (matches == 0) return found;
  if (matches > 1) return std::nullopt;
  found.result = 0;
  for (std::size_t c = 0; c < LookupAnswer::kMaxColumns; ++c) {
    // Undoes the plus one; the pointer is into texts_, so it lasts until texts_ next grows or is
    // freed.
    if (match->columns[c] != 0) found.columns[c] = texts_.data() + match->columns[c] - 1;
  }
  return found;
}

void BadgeAssignments::makeRoom(std::size_t room) {
  if (badges_.size() + room > kMaxBadges) forget();
}

void BadgeAssignments::forget() {
  // Swapped out rather than cleared, so that their memory goes back too.
  std::vector<Badge>().swap(badges_);
  std::vector<Row>().swap(rows_);
  std::vector<char>().swap(texts_);
  index_.clear();
}
