#include "records/parameter_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/console.h"
#include "platform/text_stream.h"

namespace {

// Appends the pair of date's bytes at position, up to a zero byte within
// the pair: what stands before the pair does not move it.
void appendPair(FixedText<32>& out, const BookingDate& date, std::size_t position) {
  out.append(std::string_view(date.bytes + position, ::strnlen(date.bytes + position, 2)));
}

}  // namespace

FixedText<32> formatBookingDate(const BookingDate& date) {
  FixedText<32> out;
  appendPair(out, date, 0);
  out.append(".");
  appendPair(out, date, 2);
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
  if (size - tailSize > static_cast<std::uintmax_t>(LONG_MAX)) return kNoUnfinishedLine;  // beyond fseek
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kNoUnfinishedLine;
  const bool read = std::fseek(file, static_cast<long>(size - tailSize), SEEK_SET) == 0 &&
                    std::fread(tail, 1, tailSize, file) == tailSize;
  std::fclose(file);
  if (!read || tail[tailSize - 1] == '\n') return kNoUnfinishedLine;
  std::uintmax_t kept = tailSize;
  while (kept > 0 && tail[kept - 1] != '\n') --kept;
  if (kept == 0 && tailSize == sizeof tail) return kNoUnfinishedLine;
  const std::uintmax_t keptSize = size - tailSize + kept;
  std::filesystem::resize_file(path, keptSize, error);
  if (error) return kUnfinishedLineNotCut;
  cutBytes = size - keptSize;
  return kUnfinishedLineCut;
}

void writeParameterLines(TextOutput& file, const BookingArray& bookings) {
  for (int k = 0; k < bookings.bookingCount; ++k) {
    const BookingRecord& record = bookings.records[k];
    if (record.personnelNumber.empty() || record.bookingDate.empty()) continue;
    if (k > 0) {
      const BookingRecord& previous = bookings.records[k - 1];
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
    if (length > 0) file.write(std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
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
  if (!file.close()) {
    consolePrintf("Fehler beim schreiben der Datei: %s\n", path);
    return kParameterFileNotWritten;
  }
  return kParameterFileWritten;
}
