/*
 * Tests the date formatting, the sorted list, the parameter file writer and the cut of a last-line
 * fragment against exact console text and file bytes. Records are built from raw date bytes with
 * dateField and wrapped by arrayOf. The extra record that arrayOf adds lies beyond bookingCount,
 * so any output that included it would fail the expectations. File tests run in a fresh TempDir
 * and read the result back with readFileBytes.
 */
#include "records/parameter_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/console_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_view_literals;

// The date field as the reader fills it: its six bytes as they stood in the
// file, zero bytes included.
BookingDate dateField(std::string_view bytes) {
  BookingDate date;
  // Copies at most kCapacity bytes; the rest of the field stays as a default BookingDate leaves
  // it.
  std::memcpy(date.bytes, bytes.data(), std::min(bytes.size(), BookingDate::kCapacity));
  return date;
}

BookingRecord booking(const char* personnelNumber, std::string_view date, const char* schema = "") {
  BookingRecord record;
  record.personnelNumber.assign(personnelNumber);
  record.bookingDate = dateField(date);
  record.schemaName.assign(schema);
  return record;
}

BookingArray arrayOf(std::initializer_list<BookingRecord> records) {
  BookingArray bookings;
  bookings.records.assign(records);
  bookings.bookingCount = static_cast<int>(bookings.records.size());
  bookings.records.emplace_back();  // the uncounted record of the last attempt
  return bookings;
}

// Traced: the bytes 1, 5, 0, a zero byte, 2, 4 give the pairs "15", "0" (cut at the zero byte) and
// "24", so the result is "15.0.2024".
TEST(FormatBookingDate, TakesEachPairFromItsFixedBytesUpToAZeroByteWithinIt) {
  const struct {
    std::string_view field;  // the six bytes of the date field
    const char* text;
  } cases[] = {
      {"150324", "15.03.2024"},
      {"010100", "01.01.2000"},
      {"ab cd!", "ab. c.20d!"},
      // \000 is a zero byte.
      {"\00050324"sv, ".03.2024"},
      {"1\0000324"sv, "1.03.2024"},
      {"15\000324"sv, "15..2024"},
      {"30\000931"sv, "30..2031"},
      {"150\00024"sv, "15.0.2024"},
      {"1503\0004"sv, "15.03.20"},
      {"15032\000"sv, "15.03.202"},
      {"\000\000\000\000\000\000"sv, "..20"},
      {"1\0000\0002\000"sv, "1.0.202"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(formatBookingDate(dateField(c.field)).c_str(), c.text) << testing::PrintToString(c.field);
  }
}

// Both places that print a date take it from the field's fixed bytes.
TEST(FormatBookingDate, SortedListAndParameterFileShowADateWithAZeroByteAtItsFixedPositions) {
  const BookingArray bookings = arrayOf({booking("7", "30\000931"sv, "Q")});
  ConsoleCapture console;
  printSortedList(bookings);
  // The pair at bytes 3-4 starts with a zero byte and prints as nothing, while "31" still fills
  // the year.
  EXPECT_EQ(console.take(), "Sortierte Liste:\n7,30..2031\n");
  TempDir dir;
  const std::string path = dir.file("wkr.prm");
  ASSERT_EQ(writeParameterFile(path.c_str(), bookings), kParameterFileWritten);
  // Q is padded to 20 columns and 7 to 8 columns, and the LF is written as CR LF.
  EXPECT_EQ(readFileBytes(path), "Q                   ,7       ,30..2031\r\n");
}

TEST(PrintSortedList, ListsEveryRecordAlsoWithoutPersonnelNumber) {
  ConsoleCapture console;
  // The list keeps a record that the parameter file would skip for its empty personnel number.
  printSortedList(arrayOf({booking("", "010124"), booking("4711", "150324")}));
  EXPECT_EQ(console.take(), "Sortierte Liste:\n,01.01.2024\n4711,15.03.2024\n");
  printSortedList(arrayOf({}));
  EXPECT_EQ(console.take(), "Sortierte Liste:\n");
}

TEST(WriteParameterFile, WritesOneLinePerPersonAndDayWithCrLf) {
  TempDir dir;
  const std::string path = dir.file("wkr.prm");
  // The second and third records of person 10 on 010124 match the record before them and are
  // dropped.
  const BookingArray bookings = arrayOf({
      booking("", "010124", "QVS_A"),                                      // no personnel number: skipped
      booking("10", "010124", "QVS_A"), booking("10", "010124", "QVS_A"),  // same person and day: once
      booking("10", "010124", "QVS_A"), booking("10", "020124", "QVS_A"),
      booking("12345678", "150324", "SCHEMA_OF_TWENTY_CHR"), booking("9", "", "QVS_A"),  // no date: skipped
      booking("9", "150324", ""),  // no schema: blank columns
  });
  ConsoleCapture console;
  ASSERT_EQ(writeParameterFile(path.c_str(), bookings), kParameterFileWritten);
  // There is no fragment to cut, so nothing is printed.
  EXPECT_EQ(console.take(), "");
  EXPECT_EQ(readFileBytes(path),
            "QVS_A               ,10      ,01.01.2024\r\n"
            "QVS_A               ,10      ,02.01.2024\r\n"
            "SCHEMA_OF_TWENTY_CHR,12345678,15.03.2024\r\n"
            "                    ,9       ,15.03.2024\r\n");
}

TEST(WriteParameterFile, WritesAGroupFromItsFirstRecord) {
  TempDir dir;
  const std::string path = dir.file("wkr.prm");
  ASSERT_EQ(
      writeParameterFile(path.c_str(), arrayOf({booking("5", "010124", "A"), booking("5", "010124", "B")})),
      kParameterFileWritten);
  // Schema B of the equal second record is never written.
  EXPECT_EQ(readFileBytes(path), "A                   ,5       ,01.01.2024\r\n");
}

TEST(WriteParameterFile, AppendsAndCreatesWithoutRecords) {
  TempDir dir;
  const std::string path = dir.write("wkr.prm", "earlier line\r\n");
  // An empty array still opens the file, but appends nothing.
  ASSERT_EQ(writeParameterFile(path.c_str(), arrayOf({})), kParameterFileWritten);
  EXPECT_EQ(readFileBytes(path), "earlier line\r\n");
  ASSERT_EQ(writeParameterFile(path.c_str(), arrayOf({booking("1", "010124", "S")})), kParameterFileWritten);
  // Equal lines from two runs both stay, because nothing is de-duplicated across runs.
  ASSERT_EQ(writeParameterFile(path.c_str(), arrayOf({booking("1", "010124", "S")})), kParameterFileWritten);
  EXPECT_EQ(readFileBytes(path),
            "earlier line\r\n"
            "S                   ,1       ,01.01.2024\r\n"
            "S                   ,1       ,01.01.2024\r\n");

  const std::string created = dir.file("new.prm");
  ASSERT_EQ(writeParameterFile(created.c_str(), arrayOf({})), kParameterFileWritten);
  EXPECT_TRUE(fileExists(created));
}

TEST(WriteParameterFile, ReportsAFileThatCannotBeOpenedOrWritten) {
  TempDir dir;
  ConsoleCapture console;
  const std::string missingFolder = dir.file("no/such/folder/wkr.prm");
  // The missing folder makes the cut report no fragment and the open fail.
  EXPECT_EQ(writeParameterFile(missingFolder.c_str(), arrayOf({})), kParameterFileNotOpened);
  EXPECT_EQ(console.take(), "Fehler beim oeffnen der Datei: " + missingFolder + "\n");

  // /dev/full opens but rejects the written line, so the result is kParameterFileNotWritten.
  EXPECT_EQ(writeParameterFile("/dev/full", arrayOf({booking("1", "010124", "S")})),
            kParameterFileNotWritten);
  EXPECT_EQ(console.take(), "Fehler beim schreiben der Datei: /dev/full\n");
}

// The end of a parameter file that a run killed between two writes of its
// lines left: the part of a line after the last line end goes, and nothing
// else ever does.
TEST(CutUnfinishedLastLine, CutsOnlyTheFragmentOfALineAfterTheLastLineEnd) {
  // 42 bytes, which is kParameterLineMaxBytes: 20 + 1 + 8 + 1 + 10 + CR LF.
  const std::string line = "QVS_TEST            ,1001    ,15.03.2024\r\n";
  const std::string longest = std::string(40, 'x') + "\r\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
    UnfinishedLineResult result;
  } cases[] = {
      {"whole lines", line + line, line + line, kNoUnfinishedLine},
      {"an empty file", "", "", kNoUnfinishedLine},
      {"a line ended by LF alone", "earlier line\n", "earlier line\n", kNoUnfinishedLine},
      {"a fragment", line + "QVS_TEST    ", line, kUnfinishedLineCut},
      {"a line without its LF", line + line.substr(0, line.size() - 1), line, kUnfinishedLineCut},
      {"the longest fragment of a line", longest + longest.substr(0, 41), longest, kUnfinishedLineCut},
      {"a fragment as the whole file", "QVS_TEST    ,10", "", kUnfinishedLineCut},
      {"a fragment after a short line", "\r\nQ", "\r\n", kUnfinishedLineCut},
      // Longer than any line a run writes: not a run's fragment.
      {"a long last line", line + std::string(42, 'y'), line + std::string(42, 'y'), kNoUnfinishedLine},
      {"a long file without line end", std::string(100, 'y'), std::string(100, 'y'), kNoUnfinishedLine},
  };
  // In the longest-fragment case the file has 83 bytes and the tail starts at offset 41, whose
  // byte is the LF, so kept is 1 and 41 bytes go. The long last line has no LF in its 42-byte tail
  // and stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.write("wkr.prm", c.before);
    std::uintmax_t cutBytes = 99;
    EXPECT_EQ(cutUnfinishedLastLine(path.c_str(), cutBytes), c.result);
    // cutBytes starts at 99, so the cases without a cut check that it is reset to 0.
    EXPECT_EQ(cutBytes, c.before.size() - c.after.size());
    EXPECT_EQ(readFileBytes(path), c.after);
  }
}

// A missing file is not created (a FIFO: parameter_file_fifo_test.cc).
TEST(CutUnfinishedLastLine, LeavesAMissingFileAlone) {
  TempDir dir;
  std::uintmax_t cutBytes = 99;
  EXPECT_EQ(cutUnfinishedLastLine(dir.file("missing.prm").c_str(), cutBytes), kNoUnfinishedLine);
  EXPECT_EQ(cutBytes, 0u);
  // The regular-file check returns before fopen, so no file appears.
  EXPECT_FALSE(fileExists(dir.file("missing.prm")));
}

TEST(WriteParameterFile, CutsAFragmentOffBeforeItAppendsAndSaysSo) {
  TempDir dir;
  const std::string path =
      dir.write("wkr.prm", "S                   ,1       ,01.01.2024\r\nS                   ,2  ");
  ConsoleCapture console;
  // The 24-byte fragment after the first line is cut before the new line is appended.
  ASSERT_EQ(writeParameterFile(path.c_str(), arrayOf({booking("3", "020124", "S")})), kParameterFileWritten);
  EXPECT_EQ(console.take(), "Unvollstaendige letzte Zeile der Datei abgeschnitten: " + path + "\n");
  EXPECT_EQ(readFileBytes(path),
            "S                   ,1       ,01.01.2024\r\n"
            "S                   ,3       ,02.01.2024\r\n");
}

}  // namespace
