#include "records/booking_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// A text field filled with bytes as they may stand in it, zero bytes
// included.
template <std::size_t Width>
FixedText<Width> field(std::string_view bytes) {
  FixedText<Width> text;
  std::memcpy(text.bytes, bytes.data(), std::min(bytes.size(), FixedText<Width>::kCapacity));
  return text;
}

BookingRecord booking(std::string_view personnelNumber, std::string_view date) {
  BookingRecord record;
  record.personnelNumber = field<9>(personnelNumber);
  record.bookingDate = field<7>(date);
  return record;
}

// The date field DDMM24 of a day and month.
std::string dateOf(unsigned day, unsigned month) {
  const char text[] = {static_cast<char>('0' + day / 10), static_cast<char>('0' + day % 10),
                       static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '2', '4'};
  return std::string(text, sizeof text);
}

TEST(CompareBookings, OrdersByPersonnelNumberThenDateAsUnsignedText) {
  const struct {
    BookingRecord a, b;
    int order;
  } cases[] = {
      {booking("10", "010124"), booking("9", "010124"), -1},  // text, not number
      {booking("1", "010124"), booking("10", "010124"), -1},  // a beginning is smaller
      {booking("", "311299"), booking("0", "010100"), -1},    // empty sorts first
      {booking("7", "010224"), booking("7", "020123"), -1},   // DDMMYY text order
      {booking("7", "010224"), booking("7", "010224"), 0},
      {booking("\xF6", "010124"), booking("z", "010124"), 1},  // unsigned bytes
      {booking("7", "020123"), booking("7", "010224"), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareBookings(c.a, c.b), c.order)
        << c.a.personnelNumber.c_str() << " " << c.a.bookingDate.c_str();
    EXPECT_EQ(compareBookings(c.b, c.a), -c.order);
  }
}

// Sorts records as a run does, with one uncounted record after them, and
// expects exactly the order of a stable sort by compareBookings, every byte
// of every record in its place. Each record's badge field holds its
// position in the file, so that records of equal keys tell apart.
void expectStableSortOrder(std::vector<BookingRecord> records) {
  BookingArray bookings;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].badgeNumber.assign(std::to_string(i));
    bookings.records.emplace_back() = records[i];
  }
  bookings.bookingCount = static_cast<int>(records.size());
  bookings.records.emplace_back().badgeNumber.assign("uncounted");
  std::stable_sort(records.begin(), records.end(),
                   [](const BookingRecord& a, const BookingRecord& b) { return compareBookings(a, b) < 0; });

  sortBookings(bookings);
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_STREQ(bookings.records[i].badgeNumber.c_str(), records[i].badgeNumber.c_str()) << "at " << i;
    ASSERT_EQ(std::memcmp(&bookings.records[i], &records[i], sizeof records[i]), 0) << "at " << i;
  }
  EXPECT_STREQ(bookings.records.back().badgeNumber.c_str(), "uncounted");
}

// Keys that a sort by numbers instead of texts gets wrong: text order
// rather than number order, an empty personnel number, bytes above 0x7F,
// the full eight bytes, and texts that differ only after a zero byte
// within the field, which compare equal.
const BookingRecord kTrickyKeys[] = {
    booking("", "150324"),         booking("1", "150324"),          booking("10", "150324"),
    booking("9", "150324"),        booking("10", "010124"),         booking("\xF6", "150324"),
    booking("10", "30\000931"sv),  booking("10", "30\000X31"sv),    booking("12345678", "311299"),
    booking("1\0009"sv, "150324"), booking("1\000Z"sv, "150324"),   booking("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", ""),
    booking("10", ""),             booking("10", "\xF6\xF6\xF6\xF6\xF6\xF6"),
};

TEST(SortBookings, OrdersAsAStableSortOfTheRecords) {
  // Personnel numbers and dates drawn from a few of each, or one per record,
  // so that both ways of sorting (groups of one person, or all keys at once
  // when most persons or dates have a booking or two) meet the same cases.
  const auto numbered = [](int i, int persons) { return std::to_string(1000 + i % persons); };
  const auto dayOf = [](int i) { return dateOf(1 + static_cast<unsigned>(i % 28), 1); };
  const struct {
    const char* name;
    int count;
    std::function<BookingRecord(int, std::mt19937&)> make;
  } cases[] = {
      {"few tricky keys, many records", 2000,
       [](int, std::mt19937& random) { return kTrickyKeys[random() % std::size(kTrickyKeys)]; }},
      {"a person per record, tricky keys", 200,
       [](int i, std::mt19937& random) {
         BookingRecord record = kTrickyKeys[random() % std::size(kTrickyKeys)];
         if (i % 2 == 0) record.personnelNumber.assign(std::to_string(random() % 100000));
         return record;
       }},
      {"one person, days in random order", 3000,
       [&](int, std::mt19937& random) { return booking("4711", dayOf(static_cast<int>(random() % 28))); }},
      {"day by day, as the files come", 5000,
       [&](int i, std::mt19937& random) {
         return booking(numbered(static_cast<int>(random() % 300), 300), dayOf(i / 500));
       }},
      {"persons just at the bound of the groups (count / 8)", 800,
       [&](int i, std::mt19937&) { return booking(numbered(i, 100), dayOf(i % 7)); }},
      {"persons just beyond it", 800, [&](int i, std::mt19937&) { return booking(numbered(i, 101), dayOf(i % 7)); }},
      {"dates beyond the bound, few persons", 800,
       [&](int i, std::mt19937&) { return booking(numbered(i, 3), dateOf(1 + i % 28, 1 + i / 28 % 12)); }},
      {"one record", 1, [](int, std::mt19937&) { return booking("1", "010124"); }},
      {"none", 0, [](int, std::mt19937&) { return booking("1", "010124"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(15);
    std::vector<BookingRecord> records;
    for (int i = 0; i < c.count; ++i) records.push_back(c.make(i, random));
    expectStableSortOrder(records);
  }
}

// A file of the size that runs meet: 200,000 bookings of 5,000 persons over
// 40 days, in random order, every tenth with a tricky key.
TEST(SortBookings, OrdersALargeRandomFileAsAStableSort) {
  std::mt19937 random(28);
  std::vector<BookingRecord> records;
  for (int i = 0; i < 200000; ++i) {
    if (i % 10 == 0) {
      records.push_back(kTrickyKeys[random() % std::size(kTrickyKeys)]);
      continue;
    }
    const std::string date = dateOf(1 + random() % 28, 1 + random() % 2);
    records.push_back(booking(std::to_string(random() % 5000), date));
  }
  expectStableSortOrder(records);
}

TEST(SortBookings, SortsOnlyTheCountedRecords) {
  BookingArray bookings;
  bookings.records.assign({booking("9", "010124"), booking("10", "020124"), booking("10", "010124")});
  bookings.bookingCount = 3;
  bookings.records.emplace_back().personnelNumber.assign("0");  // must stay last
  sortBookings(bookings);
  EXPECT_STREQ(bookings.records[0].bookingDate.c_str(), "010124");
  EXPECT_STREQ(bookings.records[0].personnelNumber.c_str(), "10");
  EXPECT_STREQ(bookings.records[1].bookingDate.c_str(), "020124");
  EXPECT_STREQ(bookings.records[2].personnelNumber.c_str(), "9");
  EXPECT_STREQ(bookings.records[3].personnelNumber.c_str(), "0");
}

}  // namespace
