// The sorted list and the parameter file for the follow-up program WKR.
//
// Parameter file: a text file that every run appends to, written through a
// text stream, so each line ends in CR LF. One line per personnel number and
// booking day, made by the format "%-20s,%-8s,%s\n":
//
//   columns  1-20  schemaName, left-aligned, blank-padded
//   column     21  ','
//   columns 22-29  personnelNumber, left-aligned, blank-padded
//   column     30  ','
//   columns 31-40  booking date DD.MM.20YY
//
// No header, trailer or count; nothing is de-duplicated across runs. What
// the file holds already is kept, but for the fragment of a line that a run
// killed while writing left at its end: it is cut off before lines are
// appended (cutUnfinishedLastLine), so that no line is glued onto it.
#pragma once

#include <cstdint>

#include "common/fixed_text.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"
#include "records/booking_sort.h"

// The date field DDMMYY as DD.MM.20YY ("150324" gives "15.03.2024"). Each
// pair is taken from its fixed bytes of the field, 1-2, 3-4 and 5-6, and
// ends early only at a zero byte within itself: the field read as the bytes
// "30\0" "931" gives "30..2031".
FixedText<32> formatBookingDate(const BookingDate& date);

// Prints "Sortierte Liste:\n" and one "personnelNumber,date\n" per record.
void printSortedList(const BookingArray& bookings);

// The longest line the format gives, its CR LF included: a line end follows
// at the latest this many bytes after the one before it.
inline constexpr std::uintmax_t kParameterLineMaxBytes = 20 + 1 + 8 + 1 + 10 + 2;

enum UnfinishedLineResult {
  kNoUnfinishedLine = 0,      // the file ends in a line end, is empty or missing
  kUnfinishedLineCut = 1,     // the fragment is gone
  kUnfinishedLineNotCut = 2,  // there is one, and it could not be cut off
};

// Looks at the end of the file at path before lines are appended to it. A
// last line without its LF that is shorter than kParameterLineMaxBytes is
// the fragment of a run killed between two writes of its lines (they leave
// in blocks): it is cut off, and cutBytes tells its length. Anything else is
// left as it is: a file that is not a regular one (a FIFO is never opened
// here), one that cannot be read, and a longer last line, which no run
// wrote.
UnfinishedLineResult cutUnfinishedLastLine(const char* path, std::uintmax_t& cutBytes);

// Writes one line per personnel number and date of the sorted bookings to
// file, skipping records with an empty personnel number or date and records
// equal in both to the record before them.
void writeParameterLines(TextOutput& file, const BookingArray& bookings);

enum ParameterFileResult {
  kParameterFileWritten = 0,
  kParameterFileNotOpened = 1,   // "Fehler beim oeffnen der Datei: %s\n" printed
  kParameterFileNotWritten = 2,  // "Fehler beim schreiben der Datei: %s\n" printed
};

// Appends the lines of writeParameterLines to the file at path. The file is
// opened, and created when missing, also when there is no record. A fragment
// at its end is cut off first, with "Unvollstaendige letzte Zeile der Datei
// abgeschnitten: %s\n"; when it cannot be cut, nothing is appended and the
// file counts as not opened.
int writeParameterFile(const char* path, const BookingArray& bookings);
