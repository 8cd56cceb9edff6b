/*
 * Reads the fixed 32-byte booking records into a BookingArray whose block grows with realloc.
 * readBookingRecord appends a zeroed record, fills its four pieces, counts it only when all are
 * whole, cleans badge number and workstation, then prints its trace line. The block copies, zeroes
 * and moves its records as raw bytes.
 */
#include "records/booking_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/text_line.h"
#include "platform/console.h"

namespace {

bool isAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isWhiteSpace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

// Reads one piece of exactly the field's capacity; it counts only whole.
template <std::size_t Width>
std::size_t readPiece(TextInput& source, FixedText<Width>& field) {
  // A short piece counts 0, so the four pieces add up to 6 + 6 + 13 + 7 = 32 only when each one is
  // whole.
  const std::size_t got = source.read(field.data(), FixedText<Width>::kCapacity);
  return got == FixedText<Width>::kCapacity ? got : 0;
}

}  // namespace

static_assert(std::is_trivially_copyable_v<BookingRecord>, "the block is moved with realloc");

BookingBlock::BookingBlock(const BookingBlock& other) { *this = other; }

BookingBlock& BookingBlock::operator=(const BookingBlock& other) {
  if (this != &other) {
    // Cleared before reserve: should it throw, this block stays valid, holding no records and
    // still owning its old buffer.
    size_ = 0;
    reserve(other.size_);
    if (other.size_ > 0)
      std::memcpy(static_cast<void*>(data_), other.data_, other.size_ * sizeof(BookingRecord));
    size_ = other.size_;
  }
  return *this;
}

BookingBlock::BookingBlock(BookingBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

BookingBlock& BookingBlock::operator=(BookingBlock&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

BookingBlock::~BookingBlock() { std::free(data_); }

void BookingBlock::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // Checked before realloc, so the byte count cannot wrap; on either failure data_ and capacity_
  // stay as they were.
  if (capacity > SIZE_MAX / sizeof(BookingRecord)) throw std::bad_alloc();
  void* grown = std::realloc(static_cast<void*>(data_), capacity * sizeof(BookingRecord));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<BookingRecord*>(grown);
  capacity_ = capacity;
}

BookingRecord& BookingBlock::emplace_back() {
  // Doubling keeps the number of reallocations small; the capacity beyond
  // the last record is never touched, so it costs address space only.
  if (size_ == capacity_) reserve(capacity_ < 16 ? 16 : 2 * capacity_);
  BookingRecord* record = data_ + size_;
  // After a shorter assign the slot can still hold an earlier record's bytes; zeroing makes every
  // new record start blank.
  std::memset(static_cast<void*>(record), 0, sizeof(BookingRecord));
  ++size_;
  return *record;
}

void BookingBlock::assign(std::initializer_list<BookingRecord> records) {
  // Capacity is never given back: records past the new size stay in the buffer until emplace_back
  // zeroes them.
  size_ = 0;
  reserve(records.size());
  for (const BookingRecord& record : records) {
    std::memcpy(static_cast<void*>(data_ + size_), &record, sizeof(BookingRecord));
    ++size_;
  }
}

int readBookingRecord(TextInput& source, BookingArray& bookings) {
  const int result = readBookingFields(source, bookings);
  if (result == 0) traceBookingRecord(bookings.records.back(), bookings.bookingCount);
  return result;
}

int readBookingFields(TextInput& source, BookingArray& bookings) {
  bookings.records.emplace_back();
  // The size after the append, 1 on the first call; should the input end there, bookingCount
  // becomes 0 while the zeroed record stays.
  const int attempt = static_cast<int>(bookings.records.size());
  BookingRecord& record = bookings.records.back();

  // All four pieces are read, in this order, whatever the earlier ones gave.
  std::size_t total = readPiece(source, record.bookingDate);
  total += readPiece(source, record.bookingTime);
  total += readPiece(source, record.badgeNumber);
  total += readPiece(source, record.workstation);
  // Example: a trailing 31-byte line gives 6 + 6 + 13 + 0, as the workstation piece gets only 6 of
  // its 7 bytes, so the total is 25.
  if (total != 32) {
    bookings.bookingCount = attempt - 1;
    return 1;
  }
  bookings.bookingCount = attempt;

  trimTrailingSpace(record.badgeNumber.data());
  trimTrailingSpace(record.workstation.data());
  stripLeadingZeros(record.workstation.data());
  return 0;
}

void traceBookingRecord(const BookingRecord& record, int number) {
  // "[%d]: <%s>, <%s>, <%s>, <%s> eingelesen.\n"; the fields' widths keep it
  // within the line.
  TextLine<128> line;
  line.add("[").add(number).add("]: <").add(record.bookingDate).add(">, <").add(record.bookingTime);
  line.add(">, <").add(record.badgeNumber).add(">, <").add(record.workstation).add("> eingelesen.\n");
  consoleWrite(line.view());
}

void setSecondsToZero(BookingRecord& booking) {
  booking.bookingTime.data()[4] = '0';
  booking.bookingTime.data()[5] = '0';
}

int trimTrailingSpace(char* text) {
  if (text == nullptr) return -1;
  // Walks back from the end: a letter or digit stops it, white space cuts the text there, any
  // other byte is passed over; "12 -" is cut at the blank to "12", while "ABC-" stays whole.
  for (std::size_t i = std::strlen(text); i > 0; --i) {
    const unsigned char c = static_cast<unsigned char>(text[i - 1]);
    if (isAlphanumeric(c)) break;
    if (isWhiteSpace(c)) text[i - 1] = '\0';
  }
  return 0;
}

int stripLeadingZeros(char* text) {
  if (text == nullptr) return -1;
  const std::size_t length = std::strlen(text);
  std::size_t zeros = 0;
  while (zeros < length && text[zeros] == '0') ++zeros;
  // Moves the rest together with its terminator: "0000000" leaves only the terminator, an empty
  // text.
  if (zeros > 0) std::memmove(text, text + zeros, length - zeros + 1);
  return 0;
}
