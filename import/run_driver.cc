#include "import/run_driver.h"

#include <new>

#include "common/fixed_text.h"
#include "common/run_config.h"
#include "import/booking_resolution.h"
#include "import/connection_recovery.h"
#include "import/insert_pass.h"
#include "import/run_connection.h"
#include "lookups/lookup_statements.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "records/booking_record.h"
#include "records/parameter_file.h"
#include "runlog/run_log.h"
#include "session/server_session.h"

namespace {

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

// The reading phase: every record read and resolved, then sorted and the
// seconds set to 00. False when a lost connection could not be made again
// or a lookup got no answer.
bool readBookings(TextInput& source, LookupStatements& lookups, ConnectionRecovery& recovery,
                  BookingArray& bookings) {
  ResolutionState resolution(lookups);
  resolution.recovery = &recovery;
  const unsigned stopped = readAndResolveBookings(source, bookings, resolution);
  // A refused lookup has said why the run stops.
  if (stopped & kConnectionNotMadeAgain) recovery.reportGivenUp(bookings.bookingCount);
  if (stopped != 0) return false;
  source.close();

  sortBookings(bookings);
  if (kTraceLevel > 1) printSortedList(bookings);
  // Every booking is stored with the seconds 00, set before the first insert
  // is sent: the inserts of several bookings travel together.
  for (int i = 0; i < bookings.bookingCount; ++i) setSecondsToZero(bookings.records[i]);
  return true;
}

// The insert pass, the parameter file and the final commit: the exit code.
int insertAndCommit(ServerSession& session, BookingArray& bookings, const Designator& designator,
                    ConnectionRecovery& recovery, RunLogRecord& runLog, const char* parameterPath,
                    bool savingRoundTrips) {
  InsertPass pass(session, bookings, designator, recovery, runLog, savingRoundTrips);
  if (pass.insertAll() != InsertPass::Outcome::kDone) return 1;

  if (writeParameterFile(parameterPath, bookings) != kParameterFileWritten) return 1;

  consoleWrite("zarnik: Ende.\n");
  // The bookings stay until the commit has held: an undone transaction is
  // sent again from them.
  const InsertPass::Outcome committed = pass.commitAll();
  bookings = BookingArray{};
  if (committed == InsertPass::Outcome::kFailed) {
    const DbLastError& failure = session.lastError();
    consolePrintf("Fehler beim COMMIT (%u): %s\n", failure.errorNumber, failure.errorText);
  }
  return committed == InsertPass::Outcome::kDone ? 0 : 1;
}

int runPhases(ServerSession& session, int argumentCount, char** arguments, bool savingRoundTrips) {
  if (argumentCount != 4 && argumentCount != 5) {
    printUsage();
    return 1;
  }
  const RunArguments run = {arguments[1], arguments[2], arguments[3],
                            argumentCount == 5 ? arguments[4] : nullptr};
  RunLogRecord runLog;
  if (!startRun(argumentCount, arguments, run, runLog)) return 1;

  if (!connectWithConfiguration(session, run.configPath)) return 1;
  // A connection lost from now on is made again, for as long as the option
  // files allow; the lost session must then be found on the server.
  ConnectionRecovery recovery(session, session.connectionOptions().reconnectTimeout());
  recovery.noteSession();

  TextInput source;
  if (!source.open(run.sourcePath)) {
    // \366 is the Windows-1252 byte of the o-umlaut; no line end follows.
    consolePrintf("Fehler beim \366ffnen der Datei: %s", run.sourcePath);
    return 1;
  }

  const Designator designator = runDesignator(run.designator);
  BookingArray bookings;
  {
    // The lookups' memory is given back before the inserts.
    LookupStatements lookups(session, savingRoundTrips);
    if (!readBookings(source, lookups, recovery, bookings)) return 1;
  }
  return insertAndCommit(session, bookings, designator, recovery, runLog, run.parameterPath,
                         savingRoundTrips);
}

}  // namespace

int runImport(int argumentCount, char** arguments, bool savingRoundTrips) {
  // The run's one session, closed on every way out: the server is to see the
  // client leave, not a connection that broke; what was not committed is
  // rolled back.
  ServerSession session;
  int exitCode = 1;
  try {
    exitCode = runPhases(session, argumentCount, arguments, savingRoundTrips);
  } catch (const std::bad_alloc&) {
    // The bookings are held in memory whole; a file too large for it ends the
    // run before the inserts, with nothing committed.
    consoleWrite("zarnik: Nicht genug Speicher.\n");
  }
  session.close();
  return exitCode;
}
