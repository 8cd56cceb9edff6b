#include "inserts/row_values.h"

#include <cstring>

#include "inserts/insert_text.h"
#include "session/statement_buffer.h"

static_assert(kLongestBookingValues < kMaxRowValues);

namespace {

bool digits(const char* text, int (&pairs)[3]) {
  for (int i = 0; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  if (text[6] != '\0') return false;
  for (int i = 0; i < 3; ++i) pairs[i] = (text[2 * i] - '0') * 10 + (text[2 * i + 1] - '0');
  return true;
}

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

char* put(char* out, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

char* putPair(char* out, int value) {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

}  // namespace

bool literalDate(const char* date, char (&out)[11]) {
  int pairs[3];
  if (!digits(date, pairs)) return false;
  const int day = pairs[0], month = pairs[1], year = pairs[2] < 70 ? 2000 + pairs[2] : 1900 + pairs[2];
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year)) return false;
  char* p = putPair(out, year / 100);
  p = putPair(p, year % 100);
  *p++ = '-';
  p = putPair(p, month);
  *p++ = '-';
  p = putPair(p, day);
  *p = '\0';
  return true;
}

bool literalTime(const char* time, char (&out)[9]) {
  int pairs[3];
  if (!digits(time, pairs) || pairs[0] > 23 || pairs[1] > 59 || pairs[2] > 59) return false;
  char* p = putPair(out, pairs[0]);
  *p++ = ':';
  p = putPair(p, pairs[1]);
  *p++ = ':';
  p = putPair(p, pairs[2]);
  *p = '\0';
  return true;
}

std::size_t appendRowValues(Session& session, const BookingRecord& booking, const char* quotedDesignator,
                            char* out) {
  char date[11];
  char time[9];
  if (!literalDate(booking.bookingDate.c_str(), date) || !literalTime(booking.bookingTime.c_str(), time)) {
    // The single statement's values, which always fit (insert_text.h).
    formatBookingValues(session, booking, quotedDesignator, out, kMaxRowValues);
    return std::strlen(out);
  }
  const QuotedValue personnelNumber(session, booking.personnelNumber);
  const QuotedValue costCentre(session, booking.costCentre);
  char* p = put(out, "('");
  p = put(p, personnelNumber.c_str());
  p = put(p, "','");
  p = put(p, date);
  p = put(p, "','");
  p = put(p, date);
  *p++ = ' ';
  p = put(p, time);
  p = put(p, "',25,'");
  p = put(p, quotedDesignator);
  p = put(p, "','");
  p = put(p, costCentre.c_str());
  p = put(p, "')");
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}
