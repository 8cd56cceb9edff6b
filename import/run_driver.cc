#include "import/run_driver.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "common/fixed_text.h"
#include "common/program_version.h"
#include "common/run_config.h"
#include "import/booking_resolution.h"
#include "import/connection_recovery.h"
#include "import/insert_pass.h"
#include "import/run_connection.h"
#include "import/run_reporting.h"
#include "lookups/lookup_statements.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"
#include "records/parameter_file.h"
#include "runlog/run_log.h"
#include "session/server_session.h"

namespace {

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

// The run's command line.
struct RunArguments {
  const char* configPath;
  const char* sourcePath;
  const char* parameterPath;
  const char* designator;  // nullptr: the default
};

// The start: the first line, the run-log record and the configuration
// file's presence. False, its message printed, when the file is missing.
bool startRun(int argumentCount, char** arguments, const RunArguments& run, RunLogRecord& runLog) {
  consoleWrite("zarnik: Start.\n");
  TextInput presence;
  const bool configPresent = presence.open(run.configPath);
  initRunLog(argumentCount, arguments, "ZARNIK", runLog);
  if (!configPresent) {
    consoleWrite("ORVANTIS.INI not found\n");
    return false;
  }
  presence.close();
  return true;
}

// The designator of the run's inserts: the command line's, cut to the
// field, which keeps its terminator, or "KSW".
Designator runDesignator(const char* given) {
  Designator designator;
  if (given != nullptr) {
    designator.assign(given);
    consolePrintf("Kostenstellenwechsel-Bezeichner: <%s>\n", designator.c_str());
  } else {
    designator.assign("KSW");
  }
  return designator;
}

// The reading phase: every record read and resolved: kDone; kGaveUp when a
// lost connection could not be made again, kFailed when a lookup got no
// answer.
RunResult readBookings(TextInput& source, LookupStatements& lookups, ConnectionRecovery& recovery,
                       const RunReporting& reporting, BookingArray& bookings) {
  ResolutionState resolution(lookups);
  resolution.recovery = &recovery;
  resolution.reporting = reporting;
  const unsigned stopped = readAndResolveBookings(source, bookings, resolution);
  // A refused lookup has said why the run stops.
  if (stopped & kConnectionNotMadeAgain) {
    recovery.reportGivenUp(bookings.bookingCount);
    return RunResult::kGaveUp;
  }
  if (stopped != 0) return RunResult::kFailed;
  source.close();
  return RunResult::kDone;
}

// The bookings in the order of the inserts, each with the seconds 00.
void sortForInserts(BookingArray& bookings, const RunReporting& reporting) {
  sortBookings(bookings);
  if (reporting.traceLevel > 1) printSortedList(bookings);
  // Every booking is stored with the seconds 00, set before the first insert
  // is sent: the inserts of several bookings travel together.
  for (int i = 0; i < bookings.bookingCount; ++i) setSecondsToZero(bookings.records[i]);
}

// The insert pass, the parameter file and the final commit: how the run
// ended.
RunResult insertAndCommit(ServerSession& session, BookingArray& bookings, const Designator& designator,
                          ConnectionRecovery& recovery, RunLogRecord& runLog, const char* parameterPath,
                          bool savingRoundTrips, const RunReporting& reporting) {
  InsertPass pass(session, bookings, designator, recovery, runLog, savingRoundTrips, reporting);
  if (pass.insertAll() != InsertPass::Outcome::kDone) return RunResult::kGaveUp;

  if (writeParameterFile(parameterPath, bookings) != kParameterFileWritten) return RunResult::kFailed;

  consoleWrite("zarnik: Ende.\n");
  // The bookings stay until the commit has held: an undone transaction is
  // sent again from them.
  const InsertPass::Outcome committed = pass.commitAll();
  bookings = BookingArray{};
  switch (committed) {
    case InsertPass::Outcome::kDone:
      return RunResult::kDone;
    case InsertPass::Outcome::kGaveUp:
      return RunResult::kGaveUp;
    case InsertPass::Outcome::kFailed:
      break;
  }
  const DbLastError& failure = session.lastError();
  consolePrintf("Fehler beim COMMIT (%u): %s\n", failure.errorNumber, failure.errorText);
  return RunResult::kFailed;
}

RunResult runPhases(ServerSession& session, int argumentCount, char** arguments, bool savingRoundTrips,
                    RunReporting& reporting) {
  const RunArguments run = {arguments[1], arguments[2], arguments[3],
                            argumentCount == 5 ? arguments[4] : nullptr};
  RunLogRecord runLog;
  if (!startRun(argumentCount, arguments, run, runLog)) return RunResult::kFailed;

  if (!connectWithConfiguration(session, run.configPath, stderr)) return RunResult::kFailed;
  reporting.traceLevel = session.connectionOptions().traceLevel();
  startProgress(reporting);
  // A connection lost from now on is made again, for as long as the option
  // files allow; the lost session must then be found on the server.
  ConnectionRecovery recovery(session, session.connectionOptions().reconnectTimeout(), reporting.summary);

  TextInput source;
  if (!source.open(run.sourcePath)) {
    // \366 is the Windows-1252 byte of the o-umlaut; no line end follows.
    consolePrintf("Fehler beim \366ffnen der Datei: %s", run.sourcePath);
    return RunResult::kFailed;
  }

  const Designator designator = runDesignator(run.designator);
  BookingArray bookings;
  {
    // The lookups' memory is given back before the sort, which needs memory
    // of its own beside the bookings.
    LookupStatements lookups(session, savingRoundTrips);
    if (const RunResult read = readBookings(source, lookups, recovery, reporting, bookings);
        read != RunResult::kDone) {
      return read;
    }
  }
  sortForInserts(bookings, reporting);
  return insertAndCommit(session, bookings, designator, recovery, runLog, run.parameterPath, savingRoundTrips,
                         reporting);
}

}  // namespace

int runImport(int argumentCount, char** arguments, bool savingRoundTrips) {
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
    // The run's one session, closed on every way out: the server is to see
    // the client leave, not a connection that broke; what was not committed
    // is rolled back.
    ServerSession session;
    try {
      result = runPhases(session, argumentCount, arguments, savingRoundTrips, reporting);
    } catch (const std::bad_alloc&) {
      // The bookings are held in memory whole; a file too large for it ends
      // the run before the inserts, with nothing committed.
      consoleWrite("zarnik: Nicht genug Speicher.\n");
      result = RunResult::kFailed;
    }
    session.close();
  }
  progress.clear();
  summary.print(result);
  return result == RunResult::kDone ? 0 : 1;
}
