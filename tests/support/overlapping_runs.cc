/*
 * Builds two overlapping source files from the benchmark generator and indexes every booking by
 * the booking table's key. It then runs two programs at once and checks their combined effect. The
 * OverlappingFiles constructor generates the lines, splits them into two files that share a middle
 * range, and records which files hold each booking. fixtureSql regenerates the matching fixture
 * from the same population and seed. reportedInserts and repeatedTransactions parse console
 * output, and expectExactlyOnce joins these parses with the database rows and the parameter files.
 */
#include "tests/support/overlapping_runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bench/booking_generator.h"
#include "tests/support/async_process.h"
#include "tests/support/temp_dir.h"

namespace {

// The number of days the generator spreads bookings over; it is also a divisor of the person
// count.
constexpr int kDays = 5;

// What fn writes to a FILE, as a text.
template <typename Write>
std::string writtenText(Write write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  write(out);
  // open_memstream sets buffer and size only on flush or close, so the text is copied after
  // fclose; the buffer is then freed here.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The text between '<' and '>' of a report line.
std::string bracketed(const std::string& line) {
  const std::size_t open = line.find('<');
  const std::size_t close = line.rfind('>');
  // rfind keeps any '>' inside the text. A line lacking either bracket, or with them out of order,
  // gives an empty string.
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return line.substr(open + 1, close - open - 1);
}

// BchUhr of a source date DDMMYY and time HHMMSS: the seconds are stored as 00.
std::string bookingTime(const std::string& date, const std::string& time) {
  // Example: date "050324" and time "143012" give "2024-03-05 14:30:00".
  return "20" + date.substr(4, 2) + "-" + date.substr(2, 2) + "-" + date.substr(0, 2) + " " +
         time.substr(0, 2) + ":" + time.substr(2, 2) + ":00";
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  // An empty or all-space text gives an empty string; otherwise last is found whenever first is.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

OverlappingFiles::OverlappingFiles(long total, long shared, uint64_t seed)
    : persons_(static_cast<int>(total / kDays / 2 + 20)), workstations_(30), seed_(seed) {
  Population population;
  population.persons = persons_;
  population.workstations = workstations_;
  population.tenants = 1;
  population.seed = seed_;
  std::string error;
  const std::string lines =
      writtenText([&](std::FILE* out) { writeBookings(out, population, total, kDays, error); });
  if (!error.empty()) throw std::runtime_error(error);

  std::map<std::string, int> personOfBadge;
  // Maps each badge back to its person index, so a generated line resolves to a personnel number
  // and cost centre.
  for (int person = 0; person < persons_; ++person) personOfBadge[badgeOf(person)] = person;
  const std::size_t kLine = 33;  // 31 characters and CR LF
  const long count = static_cast<long>(lines.size() / kLine);
  const long firstEnd = (count + shared) / 2;
  const long secondBegin = count - firstEnd;
  // Derived from the split, so rounding can make it differ from shared: count 101 and shared 20
  // give 60 and 41, sharing 19.
  sharedCount = firstEnd - secondBegin;
  for (long i = 0; i < count; ++i) {
    const std::string line = lines.substr(static_cast<std::size_t>(i) * kLine, kLine);
    const std::string date = line.substr(0, 6);
    // Line fields: date at 0, time at 6, badge at 12 padded to 13, workstation at 25 padded to 6.
    // The workstation number is offset by 100 to give the index costCentreOf takes.
    const int person = personOfBadge.at(trimmed(line.substr(12, 13)));
    const int workstation = std::atoi(line.substr(25, 6).c_str()) - 100;
    // operator[] creates the entry on first sight. Two lines of the same person in the same minute
    // share one key, since seconds are stored as 00, and so merge into one entry.
    Booking& booking = bookings[{personnelNumberOf(person), bookingTime(date, line.substr(6, 6))}];
    booking.personnelNumber = personnelNumberOf(person);
    booking.time = bookingTime(date, line.substr(6, 6));
    booking.costCentre = costCentreOf(workstation);
    booking.parameterDate = date.substr(0, 2) + "." + date.substr(2, 2) + ".20" + date.substr(4, 2);
    // The ranges overlap on [secondBegin, firstEnd): a line there is appended to both sources and
    // marked in both.
    if (i < firstEnd) {
      booking.inFile[0] = true;
      source[0] += line;
    }
    if (i >= secondBegin) {
      booking.inFile[1] = true;
      source[1] += line;
    }
  }
}

std::string OverlappingFiles::fixtureSql(const std::string& tenantDatabase) const {
  // Rebuilds the same Population as the constructor, so the fixture covers exactly the persons and
  // workstations of the generated lines.
  Population population;
  population.persons = persons_;
  population.workstations = workstations_;
  population.tenants = 1;
  population.seed = seed_;
  return "INSERT INTO QVSYSTEM.Qvs102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxDok) VALUES "
         "(8, 1065, 1, 'Fehler beim Einfuegen der Buchung');\n" +
         writtenText([&](std::FILE* out) { writeFixture(out, population, tenantDatabase); });
}

std::vector<ReportedInsert> reportedInserts(const std::string& output) {
  const std::string head = "Fehler beim Einfuegen der Buchung in Qvs321Bch (";
  std::vector<ReportedInsert> reports;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind(head, 0) is a prefix test: it only looks at position 0.
    if (line.rfind(head, 0) != 0) continue;
    ReportedInsert report;
    // atoi reads the number after the opening parenthesis and stops at ')': "(42)" gives 42.
    report.error = std::atoi(line.c_str() + head.size());
    std::string date;
    std::string time;
    // Consumes the report's lines up to and including the Kostenstelle line, so none of them is
    // tested as a head again.
    while (std::getline(lines, line) && line.rfind("Kostenstelle:", 0) != 0) {
      if (line.rfind("Personalnummer:", 0) == 0) report.personnelNumber = bracketed(line);
      if (line.rfind("Buchungsdatum:", 0) == 0) date = bracketed(line);
      if (line.rfind("Buchungsuhrzeit:", 0) == 0) time = bracketed(line);
    }
    // A six-digit date and time become BchUhr form to match the bookings' keys. Anything else
    // stays raw, so the lookup fails and the report is flagged.
    report.time = date.size() == 6 && time.size() == 6 ? bookingTime(date, time) : date + " " + time;
    reports.push_back(report);
  }
  return reports;
}

int repeatedTransactions(const std::string& output) {
  int count = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Transaktion vom Server zurueckgesetzt (", 0) == 0 &&
        line.find("), wird wiederholt: ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

std::array<ProcessResult, 2> runSideBySide(
    const std::array<std::vector<std::string>, 2>& arguments,
    const std::array<std::vector<std::pair<std::string, std::string>>, 2>& environments) {
  std::array<std::unique_ptr<AsyncProcess>, 2> programs;
  for (int run = 0; run < 2; ++run) {
    programs[run] = std::make_unique<AsyncProcess>(arguments[run], environments[run]);
  }
  // Each output is read by a thread of its own.
  std::array<std::future<ProcessResult>, 2> results;
  for (int run = 0; run < 2; ++run) {
    // Both processes are started before either is collected, and each finish runs on its own
    // thread. Both gets complete before programs goes out of scope.
    results[run] = std::async(std::launch::async, [&programs, run] { return programs[run]->finish(); });
  }
  return {results[0].get(), results[1].get()};
}

void expectExactlyOnce(const OverlappingFiles& files, const std::array<ProcessResult, 2>& runs,
                       const std::array<std::string, 2>& parameterFiles, TestDatabase& db,
                       const std::set<int>& acceptedErrors, const std::string& tenantDatabase) {
  for (int run = 0; run < 2; ++run) {
    const std::string& output = runs[run].output;
    // Prints only the last 3000 characters of a run's output.
    EXPECT_EQ(runs[run].exitCode, 0) << "run " << run + 1 << ", its output ends:\n"
                                     << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
  }

  // The booking table: each booking once (its key allows no more), with
  // the values it resolves to, inserted by a run whose file holds it.
  std::map<std::pair<std::string, std::string>, int> landedBy;
  for (const DbRowTexts& row :
       db.query("SELECT BchPnr, BchUhr, BchKst, BchFcd FROM " + tenantDatabase + ".QVS321BCH")) {
    const std::pair<std::string, std::string> key{row[0].value_or(""), row[1].value_or("")};
    const auto booking = files.bookings.find(key);
    if (booking == files.bookings.end()) {
      ADD_FAILURE() << "a row that neither file holds: " << key.first << " " << key.second;
      continue;
    }
    EXPECT_EQ(row[2].value_or(""), booking->second.costCentre) << key.first << " " << key.second;
    // row[3] is BchFcd. A NULL or any value other than the two designators gives -1 and a failure.
    const int run = row[3] == kRunDesignators[0] ? 0 : row[3] == kRunDesignators[1] ? 1 : -1;
    if (run < 0 || !booking->second.inFile[run]) {
      ADD_FAILURE() << key.first << " " << key.second << " inserted by " << row[3].value_or("NULL")
                    << ", whose file does not hold it";
    }
    landedBy[key] = run;
  }
  long missing = 0;
  for (const auto& [key, booking] : files.bookings) {
    // Only the first ten missing bookings get their own failure; missing still counts all of them.
    if (landedBy.count(key) == 0 && ++missing <= 10) {
      ADD_FAILURE() << "not committed: " << key.first << " " << key.second;
    }
  }
  EXPECT_EQ(missing, 0) << "bookings of the files without their row";

  // The reports: a shared booking, once, by the run whose insert did not land.
  std::map<std::pair<std::string, std::string>, int> reportedBy;
  std::multiset<std::string> expectedLogRows;
  for (int run = 0; run < 2; ++run) {
    for (const ReportedInsert& report : reportedInserts(runs[run].output)) {
      const std::pair<std::string, std::string> key{report.personnelNumber, report.time};
      const std::string what = "run " + std::to_string(run + 1) + " reported " + key.first + " " +
                               key.second + " (" + std::to_string(report.error) + ")";
      EXPECT_EQ(acceptedErrors.count(report.error), 1u) << what;
      const auto booking = files.bookings.find(key);
      if (booking == files.bookings.end() || !booking->second.inFile[0] || !booking->second.inFile[1]) {
        ADD_FAILURE() << what << ": not a shared booking";
        continue;
      }
      // emplace fails on a second report of the same key, whichever run made it.
      if (!reportedBy.emplace(key, run).second) ADD_FAILURE() << what << ": reported twice";
      const auto landed = landedBy.find(key);
      // A key with no row at all was already flagged as missing above, so only a landed row of the
      // reporting run fails here.
      if (landed != landedBy.end() && landed->second == run)
        ADD_FAILURE() << what << ", but its own row landed";
      // Each report expects one log row of its personnel number and error. A multiset is used so
      // that repeated pairs are counted.
      expectedLogRows.insert(key.first + "|" + std::to_string(report.error));
    }
  }
  long unreported = 0;
  for (const auto& [key, booking] : files.bookings) {
    if (booking.inFile[0] && booking.inFile[1] && reportedBy.count(key) == 0 && ++unreported <= 10) {
      ADD_FAILURE() << "shared booking reported by neither run: " << key.first << " " << key.second;
    }
  }
  EXPECT_EQ(unreported, 0) << "shared bookings without a report";

  std::multiset<std::string> logRows;
  for (const DbRowTexts& row : db.query("SELECT LogPnr, LogSErr FROM QVSYSTEM.Qvs001Log")) {
    logRows.insert(row[0].value_or("") + "|" + row[1].value_or(""));
  }
  // Multiset equality requires exactly one log row per report, with no extra rows.
  EXPECT_TRUE(logRows == expectedLogRows)
      << logRows.size() << " log rows for " << expectedLogRows.size() << " reports";

  // The parameter files: one line per person-day of the file, each with its
  // rows in the table (every booking of the file was committed above).
  for (int run = 0; run < 2; ++run) {
    std::set<std::string> expected;
    for (const auto& [key, booking] : files.bookings) {
      // The expected lines form a set, so several bookings of one person on one day give one line.
      if (booking.inFile[run]) expected.insert(booking.personnelNumber + "," + booking.parameterDate);
    }
    std::multiset<std::string> lines;
    std::istringstream text(readFileBytes(parameterFiles[run]));
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Takes the second comma-separated field, trimmed, and the last field: "a, 17 ,b,05.03.2024"
      // gives "17,05.03.2024".
      const std::size_t comma = line.find(',');
      lines.insert(trimmed(line.substr(comma + 1, line.find(',', comma + 1) - comma - 1)) + "," +
                   line.substr(line.rfind(',') + 1));
    }
    // lines is a multiset, so a person-day written twice fails against the set of expected ones.
    EXPECT_TRUE(lines == std::multiset<std::string>(expected.begin(), expected.end()))
        << "parameter file of run " << run + 1 << ": " << lines.size() << " lines for " << expected.size()
        << " person-days";
  }
}
