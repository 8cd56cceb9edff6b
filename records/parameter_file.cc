/*
 * Turns the sorted bookings into text: a console list, and lines appended to the parameter file.
 * Both build each line in a fixed-capacity TextLine and take the date from addBookingDate, so the
 * list and the file show a date alike. writeParameterFile first calls cutUnfinishedLastLine, then
 * opens the file for append and hands it to writeParameterLines; the cut must come first, or the
 * first new line would be glued onto a fragment.
 */
#include "records/parameter_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/text_line.h"
#include "platform/console.h"
#include "platform/text_stream.h"

namespace {

// Adds the pair of date's bytes at position, up to a zero byte within the
// pair: what stands before the pair does not move it.
template <std::size_t Capacity>
void addPair(TextLine<Capacity>& line, const BookingDate& date, std::size_t position) {
  // The length is 0 when the pair starts with a zero byte, 1 when only its second byte is zero,
  // and 2 otherwise. For example, the bytes "30", a zero byte, then "931" give "30", nothing, then
  // "31".
  const char* pair = date.bytes + position;
  line.add(std::string_view(pair, pair[0] == '\0' ? 0 : (pair[1] == '\0' ? 1 : 2)));
}

// The longest date formatBookingDate gives: DD.MM.20YY.
constexpr std::size_t kDateTextMax = 10;

// Writes the three pairs with their separators, never more than kDateTextMax bytes, so a line
// needs only that much room for the date.
template <std::size_t Capacity>
void addBookingDate(TextLine<Capacity>& line, const BookingDate& date) {
  addPair(line, date, 0);
  line.add(".");
  addPair(line, date, 2);
  line.add(".20");
  addPair(line, date, 4);
}

}  // namespace

FixedText<32> formatBookingDate(const BookingDate& date) {
  TextLine<kDateTextMax> line;
  addBookingDate(line, date);
  FixedText<32> out;
  out.assign(line.view());
  return out;
}

void printSortedList(const BookingArray& bookings) {
  consoleWrite("Sortierte Liste:\n");
  for (int i = 0; i < bookings.bookingCount; ++i) {
    const BookingRecord& record = bookings.records[i];
    // Room for the personnel number field, the comma, the longest date and the LF.
    TextLine<sizeof record.personnelNumber + 1 + kDateTextMax + 1> line;
    line.add(record.personnelNumber).add(",");
    addBookingDate(line, record.bookingDate);
    consoleWrite(line.add("\n").view());
  }
}

UnfinishedLineResult cutUnfinishedLastLine(const char* path, std::uintmax_t& cutBytes) {
  cutBytes = 0;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return kNoUnfinishedLine;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0) return kNoUnfinishedLine;
  // The last kParameterLineMaxBytes bytes hold the last line end, unless
  // the last line is longer than any that a run writes.
  char tail[kParameterLineMaxBytes];
  const std::uintmax_t tailSize = std::min<std::uintmax_t>(size, sizeof tail);
  // fseek takes a long offset; a tail that starts beyond LONG_MAX leaves the file as it is.
  if (size - tailSize > static_cast<std::uintmax_t>(LONG_MAX)) return kNoUnfinishedLine;  // beyond fseek
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kNoUnfinishedLine;
  const bool read = std::fseek(file, static_cast<long>(size - tailSize), SEEK_SET) == 0 &&
                    std::fread(tail, 1, tailSize, file) == tailSize;
  std::fclose(file);
  if (!read || tail[tailSize - 1] == '\n') return kNoUnfinishedLine;
  std::uintmax_t kept = tailSize;
  while (kept > 0 && tail[kept - 1] != '\n') --kept;
  // With no LF in a full tail, the last line has at least kParameterLineMaxBytes bytes, more than
  // a run writes. A shorter file with no LF is a single fragment and is cut to zero.
  if (kept == 0 && tailSize == sizeof tail) return kNoUnfinishedLine;
  // Example: a 42-byte line followed by 12 bytes gives size 54 and a tail that starts at offset
  // 12. The LF sits at tail index 29, so kept is 30, keptSize is 42 and cutBytes is 12.
  const std::uintmax_t keptSize = size - tailSize + kept;
  std::filesystem::resize_file(path, keptSize, error);
  if (error) return kUnfinishedLineNotCut;
  cutBytes = size - keptSize;
  return kUnfinishedLineCut;
}

void writeParameterLines(TextOutput& file, const BookingArray& bookings) {
  for (int k = 0; k < bookings.bookingCount; ++k) {
    const BookingRecord& record = bookings.records[k];
    // Each record is compared with the one just before it, whether that one was written or not. So
    // only a sorted array gets one line per person and day, and the first record of a group
    // supplies the schema name.
    if (record.personnelNumber.empty() || record.bookingDate.empty()) continue;
    if (k > 0) {
      const BookingRecord& previous = bookings.records[k - 1];
      if (record.personnelNumber == previous.personnelNumber && record.bookingDate == previous.bookingDate) {
        continue;
      }
    }
    // The fields' widths keep every line within kParameterLineMaxBytes, its
    // CR LF included.
    TextLine<kParameterLineMaxBytes - 1> line;
    line.addPadded(record.schemaName, 20).add(",").addPadded(record.personnelNumber, 8).add(",");
    addBookingDate(line, record.bookingDate);
    file.write(line.add("\n").view());
  }
}

int writeParameterFile(const char* path, const BookingArray& bookings) {
  std::uintmax_t cutBytes = 0;
  switch (cutUnfinishedLastLine(path, cutBytes)) {
    case kUnfinishedLineCut:
      consolePrintf("Unvollstaendige letzte Zeile der Datei abgeschnitten: %s\n", path);
      break;
    case kUnfinishedLineNotCut:
      consolePrintf("Fehler beim oeffnen der Datei: %s\n", path);
      // Nothing is opened while the fragment stays, so no line is ever appended to it.
      return kParameterFileNotOpened;
    case kNoUnfinishedLine:
      break;
  }
  TextOutput file;
  if (!file.openForAppend(path)) {
    consolePrintf("Fehler beim oeffnen der Datei: %s\n", path);
    return kParameterFileNotOpened;
  }
  writeParameterLines(file, bookings);
  // Only close's result is checked, and an error in writing is reported through it, as the
  // /dev/full test expects.
  if (!file.close()) {
    consolePrintf("Fehler beim schreiben der Datei: %s\n", path);
    return kParameterFileNotWritten;
  }
  return kParameterFileWritten;
}
