#include "import/run_driver.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "common/fixed_text.h"
#include "common/program_version.h"
#include "db/db_connection.h"
#include "db/db_session.h"
#include "db/lost_session.h"
#include "db/statements.h"
#include "import/booking_resolution.h"
#include "import/connection_recovery.h"
#include "import/insert_pass.h"
#include "import/run_connection.h"
#include "import/run_reporting.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"
#include "records/parameter_file.h"
#include "runlog/run_log.h"

namespace {

// What the run keeps from start to end.
struct RunState {
  Designator designator;
  ResolutionState resolution;
  BookingArray bookings;
};

// A stop signal's summary: the run's counts as they are, in the handler.
void printStoppedSummary(void* context) {
  const RunReporting& reporting = *static_cast<const RunReporting*>(context);
  reporting.progress->clear();
  reporting.summary->print(RunResult::kStopped);
}

// The progress line is drawn for an operator who watches standard error at
// a terminal, unless the trace scrolls past on the same screen.
void startProgress(const RunReporting& reporting) {
  reporting.progress->start(standardErrorIsTerminal() &&
                            (reporting.traceLevel == 0 || !standardOutputIsTerminal()));
}

// After the usage text, for --help.
constexpr char kOptionsHelp[] =
    "zarnik --help     :\n Dieser Text.\n\n"
    "zarnik --version  :\n Version von zarnik und der MariaDB-Client-Bibliothek.\n\n"
    "Ausgabe, Rueckgabewerte, Einstellungen: man zarnik\n";

void printUsage() {
  consoleWrite("Syntax: zarnik <Ini-Datei> <Quelle> <Parm-Datei>");
  consoleWrite(" [<KSW-Bezeichner>]\n\n");
  consoleWrite("Ini-Datei  :\n ORVANTIS-Ini-Datei\n\n");
  consoleWrite("Quelle     :\n Datei mit Kostenstellenwechsel-Buchungen.\n\n");
  consoleWrite("Parm-Datei :\n Parameter-Datei fuer WKR.\n\n");
  consoleWrite("KSW-Bez.   :\n Kostenstellenwechsel-Bezeichner ");
  consoleWrite("(Default: \"KSW\")\n\n");
}

RunResult runPhases(int argumentCount, char** arguments, RunReporting& reporting) {
  const char* configPath = arguments[1];
  const char* sourcePath = arguments[2];
  const char* parameterPath = arguments[3];

  consoleWrite("zarnik: Start.\n");
  TextInput presence;
  const bool configPresent = presence.open(configPath);
  initRunLog(argumentCount, arguments, "ZARNIK", processRunLog());
  if (!configPresent) {
    consoleWrite("ORVANTIS.INI not found\n");
    return RunResult::kFailed;
  }
  presence.close();

  if (!connectWithConfiguration(configPath, stderr)) return RunResult::kFailed;
  reporting.traceLevel = dbConnectionOptions().traceLevel();
  startProgress(reporting);
  // A connection lost from now on is made again, for as long as the option
  // files allow; the lost session must then be found on the server.
  ConnectionRecovery recovery(dbConnectionOptions().reconnectTimeout(), reporting.summary);
  if (recovery.enabled()) dbNoteSession();

  TextInput source;
  if (!source.open(sourcePath)) {
    // \366 is the Windows-1252 byte of the o-umlaut; no line end follows.
    consolePrintf("Fehler beim \366ffnen der Datei: %s", sourcePath);
    return RunResult::kFailed;
  }

  RunState run;
  if (argumentCount == 5) {
    // Longer designators are cut to the field, which keeps its terminator.
    run.designator.assign(arguments[4]);
    consolePrintf("Kostenstellenwechsel-Bezeichner: <%s>\n", run.designator.c_str());
  } else {
    run.designator.assign("KSW");
  }
  run.resolution.currentSchema.clear();
  run.resolution.recovery = &recovery;
  run.resolution.reporting = reporting;

  if (!readAndResolveBookings(source, run.bookings, run.resolution)) {
    recovery.reportGivenUp(run.bookings.bookingCount);
    return RunResult::kGaveUp;
  }
  source.close();

  sortBookings(run.bookings);
  if (reporting.traceLevel > 1) printSortedList(run.bookings);

  // Every booking is stored with the seconds 00, set before the first insert
  // is sent: the inserts of several bookings travel together.
  for (int i = 0; i < run.bookings.bookingCount; ++i) setSecondsToZero(run.bookings.records[i]);
  InsertPass pass(run.bookings, run.designator, recovery, reporting);
  if (pass.insertAll() != InsertPass::Outcome::kDone) return RunResult::kGaveUp;

  if (writeParameterFile(parameterPath, run.bookings) != kParameterFileWritten) return RunResult::kFailed;

  consoleWrite("zarnik: Ende.\n");
  // The bookings stay until the commit has held: an undone transaction is
  // sent again from them.
  const InsertPass::Outcome committed = pass.commitAll();
  run.bookings = BookingArray{};
  if (committed == InsertPass::Outcome::kFailed) {
    const DbLastError& failure = dbLastError();
    consolePrintf("Fehler beim COMMIT (%u): %s\n", failure.errorNumber, failure.errorText);
  }
  switch (committed) {
    case InsertPass::Outcome::kDone:
      return RunResult::kDone;
    case InsertPass::Outcome::kGaveUp:
      return RunResult::kGaveUp;
    case InsertPass::Outcome::kFailed:
      break;
  }
  return RunResult::kFailed;
}

}  // namespace

int runImport(int argumentCount, char** arguments) {
  // Asked for alone; any other argument count is a wrong call.
  if (argumentCount == 2 && std::string_view(arguments[1]) == "--help") {
    printUsage();
    consoleWrite(kOptionsHelp);
    return 0;
  }
  if (argumentCount == 2 && std::string_view(arguments[1]) == "--version") {
    consoleWrite(programVersionText("zarnik"));
    return 0;
  }
  if (argumentCount != 4 && argumentCount != 5) {
    printUsage();
    return 1;
  }
  RunSummary summary;
  RunProgress progress;
  RunReporting reporting{kDefaultTraceLevel, &summary, &progress};
  RunResult result = RunResult::kFailed;
  {
    // A run stopped by a signal from here on still prints its summary.
    StopSignalWatch watch(printStoppedSummary, &reporting);
    try {
      result = runPhases(argumentCount, arguments, reporting);
    } catch (const std::bad_alloc&) {
      // The bookings are held in memory whole; a file too large for it ends
      // the run before the inserts, with nothing committed.
      consoleWrite("zarnik: Nicht genug Speicher.\n");
      result = RunResult::kFailed;
    }
    // The server is to see the client leave, not a connection that broke;
    // what was not committed is rolled back.
    dbClose();
  }
  progress.clear();
  summary.print(result);
  return result == RunResult::kDone ? 0 : 1;
}
