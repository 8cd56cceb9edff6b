/*
 * Collects what one run of the program left behind so two runs can be compared. This covers the
 * exit code, the console output without the lines that begin with "Verbindung", the parameter
 * file's bytes, the booking table's rows and the log table's rows. expectSameEffects compares
 * every field. distinctLines turns CRLF-separated bytes into a set of lines for comparisons where
 * order and repeats do not matter.
 */
#include "tests/support/run_effects.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// Splits console into the lines about the connection and the others.
void sortLines(const std::string& console, std::string& connection, std::string& others) {
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    // Each line keeps its '\n', and a last line without one runs to the end. For "Verbindung
    // ok\nX", connection gets "Verbindung ok\n" and others get "X".
    end = end == std::string::npos ? console.size() : end + 1;
    (console.compare(start, 10, "Verbindung") == 0 ? connection : others) +=
        console.substr(start, end - start);
    start = end;
  }
}

}  // namespace

std::string connectionLines(const std::string& console) {
  std::string connection, others;
  sortLines(console, connection, others);
  return connection;
}

std::string withoutConnectionLines(const std::string& console) {
  std::string connection, others;
  sortLines(console, connection, others);
  return others;
}

// Rows are read in a fixed ORDER BY, and the log rows leave out LogId, so equal effects compare
// equal whatever the row order and ids.
RunEffects runEffects(const ProcessResult& run, const std::string& parameterFile, TestDatabase& db) {
  RunEffects effects;
  effects.exitCode = run.exitCode;
  effects.console = withoutConnectionLines(run.output);
  effects.parameterFile = readFileBytes(parameterFile);
  effects.bookingRows = db.rowsText("SELECT * FROM " + std::string(kTestTenantDatabase) +
                                    ".QVS321BCH ORDER BY BchPnr, BchUhr, BchFkt");
  effects.logRows = db.rowsText(
      "SELECT LogPrg, LogPrm, LogSch, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, LogSErr, LogSTxt, "
      "LogMsg, LogTyp FROM QVSYSTEM.Qvs001Log ORDER BY LogId");
  return effects;
}

std::set<std::string> distinctLines(const std::string& bytes) {
  std::set<std::string> lines;
  std::size_t start = 0;
  // Each line keeps its "\r\n", and repeats collapse, so "a\r\nb\r\na\r\n" gives {"a\r\n",
  // "b\r\n"}. Trailing bytes with no CRLF form one more entry.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.insert(bytes.substr(start, end + 2 - start));
  }
  if (start < bytes.size()) lines.insert(bytes.substr(start));
  return lines;
}

void expectSameEffects(const RunEffects& actual, const RunEffects& expected) {
  // EXPECT_EQ rather than ASSERT_EQ, so every field that differs is reported.
  EXPECT_EQ(actual.exitCode, expected.exitCode);
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(actual.parameterFile, expected.parameterFile);
  EXPECT_EQ(actual.bookingRows, expected.bookingRows);
  EXPECT_EQ(actual.logRows, expected.logRows);
}
