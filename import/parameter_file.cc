/*
 * Sorts the bookings by personnel number and date, then prints them and appends them to the
 * parameter file. Both outputs read the same first bookingCount records and format dates through
 * formatBookingDate. writeParameterFile drops a record only when it equals the one just before it,
 * so it removes duplicates only after sortBookings has put equal records next to each other.
 */
#include "import/parameter_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/text_stream.h"

namespace {

int compareTexts(const char* a, const char* b) {
  const int order = std::strcmp(a, b);  // strcmp compares as unsigned char
  // Folds strcmp's result of any sign and size into -1, 0 or 1, the range compareBookings
  // promises.
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Appends the pair of date's bytes at position, up to a zero byte within
// the pair: what stands before the pair does not move it.
void appendPair(FixedText<32>& out, const BookingDate& date, std::size_t position) {
  // strnlen, bounded to 2, never reads past the pair: a pair "3\0" appends just "3".
  out.append(std::string_view(date.bytes + position, ::strnlen(date.bytes + position, 2)));
}

}  // namespace

int compareBookings(const BookingRecord& a, const BookingRecord& b) {
  const int byPerson = compareTexts(a.personnelNumber.c_str(), b.personnelNumber.c_str());
  if (byPerson != 0) return byPerson;
  return compareTexts(a.bookingDate.c_str(), b.bookingDate.c_str());
}

void sortBookings(BookingArray& bookings) {
  // Only the first bookingCount slots are sorted; slots beyond them stay where they are.
  std::sort(bookings.records.begin(), bookings.records.begin() + bookings.bookingCount,
            [](const BookingRecord& a, const BookingRecord& b) { return compareBookings(a, b) < 0; });
}

FixedText<32> formatBookingDate(const BookingDate& date) {
  FixedText<32> out;
  appendPair(out, date, 0);
  out.append(".");
  appendPair(out, date, 2);
  // The century is fixed text, so a year pair "99" gives "2099", not "1999".
  out.append(".20");
  appendPair(out, date, 4);
  return out;
}

void printSortedList(const BookingArray& bookings) {
  consoleWrite("Sortierte Liste:\n");
  for (int i = 0; i < bookings.bookingCount; ++i) {
    const BookingRecord& record = bookings.records[i];
    consolePrintf("%s,%s\n", record.personnelNumber.c_str(), formatBookingDate(record.bookingDate).c_str());
  }
}

int writeParameterFile(const char* path, const BookingArray& bookings) {
  TextOutput file;
  if (!file.openForAppend(path)) {
    consolePrintf("Fehler beim oeffnen der Datei: %s\n", path);
    return kParameterFileNotOpened;
  }
  for (int k = 0; k < bookings.bookingCount; ++k) {
    const BookingRecord& record = bookings.records[k];
    // A skipped record still serves as the previous one for the next record's duplicate check,
    // since k - 1 is used whatever happened to it.
    if (record.personnelNumber.empty() || record.bookingDate.empty()) continue;
    if (k > 0) {
      const BookingRecord& previous = bookings.records[k - 1];
      // schemaName is not compared: two records with the same person and date but different
      // schemas give only the first one's line.
      if (record.personnelNumber == previous.personnelNumber && record.bookingDate == previous.bookingDate) {
        continue;
      }
    }
    // 20 + 1 + 8 + 1 + 10 characters and the line feed: the fields' widths
    // keep every line within the buffer.
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%-20s,%-8s,%s\n", record.schemaName.c_str(),
                      record.personnelNumber.c_str(), formatBookingDate(record.bookingDate).c_str());
    // snprintf returns the length it wanted, which can exceed the buffer; the min writes only what
    // was stored, and a result of zero or less writes nothing.
    if (length > 0) file.write(std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
  }
  // Results are not checked line by line; the outcome is judged only once, at close.
  if (!file.close()) {
    consolePrintf("Fehler beim schreiben der Datei: %s\n", path);
    return kParameterFileNotWritten;
  }
  return kParameterFileWritten;
}
