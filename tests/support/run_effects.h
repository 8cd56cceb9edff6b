// What a run leaves behind that anyone can see, for comparing a run that
// lost its connection with one that did not: after a run that made its
// connection again, everything but the console lines about the connection
// must be the same as after a run never disturbed.
#pragma once

#include <set>
#include <string>

#include "tests/support/process.h"
#include "tests/support/test_database.h"

struct RunEffects {
  int exitCode = -1;
  std::string console;  // without the lines about the connection
  std::string parameterFile;
  std::string bookingRows;
  std::string logRows;  // without their id, run start and time, which differ from run to run
};

// The console lines that tell of a lost connection (each begins with
// "Verbindung"), in their order.
std::string connectionLines(const std::string& console);
// The console without those lines.
std::string withoutConnectionLines(const std::string& console);

// The effects of run, whose parameter file is at parameterFile, as db
// (which sees QVSYSTEM and the test tenant database) reads them now.
RunEffects runEffects(const ProcessResult& run, const std::string& parameterFile, TestDatabase& db);

// The distinct lines of a parameter file, each with its CR LF; a last piece
// without it is kept as it is, so that it shows. After a stopped run and
// its rerun a line may be there twice, which does no harm.
std::set<std::string> distinctLines(const std::string& bytes);

// Test expectations that actual equals expected in every part.
void expectSameEffects(const RunEffects& actual, const RunEffects& expected);
