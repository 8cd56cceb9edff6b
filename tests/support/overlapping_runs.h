// Two runs of the program side by side on source files that share part of
// their bookings, and what they must leave behind however their statements
// interleave: every booking of either file committed exactly once, each
// shared booking reported by exactly the run whose insert of it did not
// land, and every parameter-file line backed by its rows.
//
// The bookings come from the benchmark data set (bench/booking_generator.h):
// many persons, several days, every booking resolvable. The runs pass
// different designators (argument 4), so each row tells which run inserted
// it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_database.h"

struct OverlappingFiles {
  // total distinct bookings over five days; the first file holds the first
  // (total + shared) / 2 of them in file order, the second the last as many,
  // so that shared bookings are in both.
  OverlappingFiles(long total, long shared, uint64_t seed);

  // The SQL that fills QVSYSTEM and tenantDatabase's cost centres for the
  // bookings' persons and workstations, into tables made from sql/.
  std::string fixtureSql(const std::string& tenantDatabase) const;

  struct Booking {
    std::string personnelNumber;
    std::string time;           // as BchUhr reads: YYYY-MM-DD HH:MM:00
    std::string costCentre;     // BchKst
    std::string parameterDate;  // DD.MM.20YY
    bool inFile[2] = {false, false};
  };
  // By personnel number and BchUhr, the booking table's key.
  std::map<std::pair<std::string, std::string>, Booking> bookings;
  std::array<std::string, 2> source;  // the files' bytes
  long sharedCount = 0;

 private:
  int persons_;
  int workstations_;
  uint64_t seed_;
};

// The designator each run passes; rows show which run inserted them.
inline const std::array<std::string, 2> kRunDesignators = {"RUN1", "RUN2"};

// One failed insert as the console reports it.
struct ReportedInsert {
  std::string personnelNumber;
  std::string time;  // as BchUhr reads
  int error = 0;
};
std::vector<ReportedInsert> reportedInserts(const std::string& output);

// How many times a run sent its open transaction again: its lines that say
// the server rolled the transaction back and it is sent again.
int repeatedTransactions(const std::string& output);

// Starts the two programs at once and collects both: their outputs are read
// side by side, so that neither blocks on a full pipe while it holds locks
// the other waits for.
std::array<ProcessResult, 2> runSideBySide(
    const std::array<std::vector<std::string>, 2>& arguments,
    const std::array<std::vector<std::pair<std::string, std::string>>, 2>& environments);

// Checks, with test expectations, what two runs on files left behind in db
// (which sees the tenant database and QVSYSTEM): both exited 0, the booking
// table holds every booking of either file once with its personnel number
// and cost centre, a booking of one file only was inserted by that file's
// run, each shared booking was reported by exactly the other run than the
// one whose row landed, with an error of acceptedErrors, nothing else was
// reported, the log table has one row per report, and each parameter file
// has exactly the lines of its file's person-days (so none lacks its rows).
void expectExactlyOnce(const OverlappingFiles& files, const std::array<ProcessResult, 2>& runs,
                       const std::array<std::string, 2>& parameterFiles, TestDatabase& db,
                       const std::set<int>& acceptedErrors, const std::string& tenantDatabase);
