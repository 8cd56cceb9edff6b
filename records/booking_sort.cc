#include "records/booking_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

int compareTexts(const char* a, const char* b) {
  const int order = std::strcmp(a, b);  // strcmp compares as unsigned char
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A text cut at its first zero byte, zero-padded and read big-endian: the
// numbers compare as compareTexts compares the texts (a zero byte, the
// smallest, stands for "ended").
template <std::size_t Width>
std::uint64_t packedText(const FixedText<Width>& text) {
  static_assert(FixedText<Width>::kCapacity <= 8, "the text must fit the key");
  constexpr std::size_t kCapacity = FixedText<Width>::kCapacity;
  std::uint64_t value = 0;
  unsigned char ended = 0xFF;  // every byte from the first zero on counts as zero
  for (std::size_t i = 0; i < kCapacity; ++i) {
    const unsigned char c = static_cast<unsigned char>(text.bytes[i]);
    ended = c == 0 ? 0 : ended;
    value = (value << 8) | (c & ended);
  }
  // The text stays left aligned in the key.
  return kCapacity < 8 ? value << (8 * (8 - kCapacity)) : value;
}

// from[i] is where the record that belongs at i stands now: each cycle of
// that permutation is followed once, holding one record aside, so every
// record moves once. from[i] == i marks a place that is done.
template <typename From>
void moveRecords(BookingBlock& records, std::uint32_t count, From from) {
  for (std::uint32_t start = 0; start < count; ++start) {
    if (from(start) == start) continue;
    const BookingRecord held = records[start];
    std::uint32_t to = start;
    for (;;) {
      const std::uint32_t next = from(to);
      from(to) = to;
      if (next == start) break;
      records[to] = records[next];
      to = next;
    }
    records[to] = held;
  }
}

// Distinct keys (packed texts) and a number per key: first how many times
// it was added, then what one of the ordering methods makes of that. Open
// addressing.
class DistinctKeys {
 public:
  explicit DistinctKeys(std::size_t maxDistinct) : maxDistinct_(maxDistinct) { resize(256); }

  // Counts key once more. False once there are more than maxDistinct keys.
  bool add(std::uint64_t key) {
    std::size_t slot = slotOf(key);
    if (!used_[slot]) {
      if (++distinct_ > maxDistinct_) return false;
      if (2 * distinct_ > keys_.size()) {
        resize(2 * keys_.size());
        slot = slotOf(key);
      }
      keys_[slot] = key;
      used_[slot] = true;
    }
    ++numbers_[slot];
    return true;
  }

  // Gives each key the place of its first record in the order of the keys,
  // each having as many places as it was counted; returns where each key's
  // places end, in that order.
  std::vector<std::uint32_t> firstPlacesInOrder() {
    std::vector<std::uint32_t> ends;
    std::uint32_t place = 0;
    for (const std::size_t slot : slotsInOrder()) {
      place += numbers_[slot];
      numbers_[slot] = place - numbers_[slot];
      ends.push_back(place);
    }
    return ends;
  }

  // Gives each key its rank in the order of the keys, from 0.
  void ranksInOrder() {
    std::uint32_t rank = 0;
    for (const std::size_t slot : slotsInOrder()) numbers_[slot] = rank++;
  }

  // The number of a key that was added.
  std::uint32_t& numberOf(std::uint64_t key) { return numbers_[slotOf(key)]; }

 private:
  std::vector<std::size_t> slotsInOrder() const {
    std::vector<std::pair<std::uint64_t, std::size_t>> byKey;
    byKey.reserve(distinct_);
    for (std::size_t slot = 0; slot < keys_.size(); ++slot) {
      if (used_[slot]) byKey.emplace_back(keys_[slot], slot);
    }
    std::sort(byKey.begin(), byKey.end());
    std::vector<std::size_t> slots;
    slots.reserve(byKey.size());
    for (const auto& entry : byKey) slots.push_back(entry.second);
    return slots;
  }

  // The slot that holds key, or the free one where it goes.
  std::size_t slotOf(std::uint64_t key) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (used_[slot] && keys_[slot] != key) slot = (slot + 1) & mask;
    return slot;
  }

  void resize(std::size_t capacity) {
    std::vector<std::uint64_t> keys(capacity);
    std::vector<std::uint32_t> numbers(capacity);
    std::vector<unsigned char> used(capacity);
    keys.swap(keys_);
    numbers.swap(numbers_);
    used.swap(used_);
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
      if (!used[slot]) continue;
      const std::size_t to = slotOf(keys[slot]);
      keys_[to] = keys[slot];
      numbers_[to] = numbers[slot];
      used_[to] = true;
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> numbers_;
  std::vector<unsigned char> used_;
  std::size_t distinct_ = 0;
  const std::size_t maxDistinct_;
};

// The bits that hold every position below count.
unsigned positionBits(std::uint32_t count) {
  unsigned bits = 1;
  while (bits < 32 && (std::uint32_t{1} << bits) < count) ++bits;
  return bits;
}

// The sorted order as from[i] (moveRecords) for records that fall into
// groups of one personnel number, over few dates: a counting sort by the
// number, which keeps file order, then each group sorted by date and
// position, which one 32-bit value per record holds (the date's rank above
// the position). False, from untouched, when there are too many numbers or
// dates for that: more than one in eight records, or dates beyond the bits
// that the positions leave.
bool placeByPersonnelGroups(const BookingBlock& records, std::uint32_t count, std::vector<std::uint32_t>& from) {
  const unsigned bits = positionBits(count);
  if (bits >= 32) return false;
  DistinctKeys persons(count / 8);
  DistinctKeys dates(std::min(std::size_t{1} << (32 - bits), std::size_t{count} / 8));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!persons.add(packedText(records[i].personnelNumber)) || !dates.add(packedText(records[i].bookingDate)))
      return false;
  }
  const std::vector<std::uint32_t> ends = persons.firstPlacesInOrder();
  dates.ranksInOrder();
  from.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const BookingRecord& record = records[i];
    from[persons.numberOf(packedText(record.personnelNumber))++] =
        dates.numberOf(packedText(record.bookingDate)) << bits | i;
  }
  // Files come day by day, so a group is mostly in order already.
  std::uint32_t begin = 0;
  for (const std::uint32_t end : ends) {
    if (!std::is_sorted(from.begin() + begin, from.begin() + end)) std::sort(from.begin() + begin, from.begin() + end);
    begin = end;
  }
  const std::uint32_t position = (std::uint32_t{1} << bits) - 1;
  for (std::uint32_t& place : from) place &= position;
  return true;
}

// A record's place in the sorted order: its personnel number, its date, and
// its position in the file, which decides between equal keys.
struct SortKey {
  std::uint64_t personnelNumber;
  std::uint64_t date;
  std::uint32_t position;

  bool operator<(const SortKey& other) const {
    return std::tie(personnelNumber, date, position) <
           std::tie(other.personnelNumber, other.date, other.position);
  }
};

// The sort of many personnel numbers with few records each: the keys of
// all records sorted at once.
void sortByFullKeys(BookingBlock& records, std::uint32_t count) {
  std::vector<SortKey> keys(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    keys[i] = {packedText(records[i].personnelNumber), packedText(records[i].bookingDate), i};
  }
  std::sort(keys.begin(), keys.end());
  moveRecords(records, count, [&keys](std::uint32_t i) -> std::uint32_t& { return keys[i].position; });
}

}  // namespace

int compareBookings(const BookingRecord& a, const BookingRecord& b) {
  const int byPerson = compareTexts(a.personnelNumber.c_str(), b.personnelNumber.c_str());
  if (byPerson != 0) return byPerson;
  return compareTexts(a.bookingDate.c_str(), b.bookingDate.c_str());
}

void sortBookings(BookingArray& bookings) {
  // Sorting keys or places rather than the records: a stable sort of the
  // records themselves would need a second block of them.
  const std::uint32_t count = static_cast<std::uint32_t>(bookings.bookingCount);
  if (count < 2) return;
  std::vector<std::uint32_t> from;
  if (placeByPersonnelGroups(bookings.records, count, from)) {
    moveRecords(bookings.records, count, [&from](std::uint32_t i) -> std::uint32_t& { return from[i]; });
  } else {
    sortByFullKeys(bookings.records, count);
  }
}
