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
#include "session/lost_session.h"
#include "session/server_connection.h"
#include "session/server_session.h"

namespace {

// What the run keeps from start to end.
struct RunState {
  Designator designator;
  ResolutionState resolution;
  BookingArray bookings;
};

void printUsage() {
  consoleWrite("Syntax: zarnik <Ini-Datei> <Quelle> <Parm-Datei>");
  consoleWrite(" [<KSW-Bezeichner>]\n\n");
  consoleWrite("Ini-Datei  :\n ORVANTIS-Ini-Datei\n\n");
  consoleWrite("Quelle     :\n Datei mit Kostenstellenwechsel-Buchungen.\n\n");
  consoleWrite("Parm-Datei :\n Parameter-Datei fuer WKR.\n\n");
  consoleWrite("KSW-Bez.   :\n Kostenstellenwechsel-Bezeichner ");
  consoleWrite("(Default: \"KSW\")\n\n");
}

int runPhases(int argumentCount, char** arguments) {
  if (argumentCount != 4 && argumentCount != 5) {
    printUsage();
    return 1;
  }
  const char* configPath = arguments[1];
  const char* sourcePath = arguments[2];
  const char* parameterPath = arguments[3];

  consoleWrite("zarnik: Start.\n");
  TextInput presence;
  const bool configPresent = presence.open(configPath);
  initRunLog(argumentCount, arguments, "ZARNIK", processRunLog());
  if (!configPresent) {
    consoleWrite("ORVANTIS.INI not found\n");
    return 1;
  }
  presence.close();

  if (!connectWithConfiguration(configPath)) return 1;
  // A connection lost from now on is made again, for as long as the option
  // files allow; the lost session must then be found on the server.
  ConnectionRecovery recovery(dbConnectionOptions().reconnectTimeout());
  if (recovery.enabled()) dbNoteSession();

  TextInput source;
  if (!source.open(sourcePath)) {
    // \366 is the Windows-1252 byte of the o-umlaut; no line end follows.
    consolePrintf("Fehler beim \366ffnen der Datei: %s", sourcePath);
    return 1;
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

  if (!readAndResolveBookings(source, run.bookings, run.resolution)) {
    recovery.reportGivenUp(run.bookings.bookingCount);
    return 1;
  }
  source.close();

  sortBookings(run.bookings);
  if (kTraceLevel > 1) printSortedList(run.bookings);

  // Every booking is stored with the seconds 00, set before the first insert
  // is sent: the inserts of several bookings travel together.
  for (int i = 0; i < run.bookings.bookingCount; ++i) setSecondsToZero(run.bookings.records[i]);
  InsertPass pass(run.bookings, run.designator, recovery);
  if (pass.insertAll() != InsertPass::Outcome::kDone) return 1;

  if (writeParameterFile(parameterPath, run.bookings) != kParameterFileWritten) return 1;

  consoleWrite("zarnik: Ende.\n");
  // The bookings stay until the commit has held: an undone transaction is
  // sent again from them.
  const InsertPass::Outcome committed = pass.commitAll();
  run.bookings = BookingArray{};
  if (committed == InsertPass::Outcome::kFailed) {
    const DbLastError& failure = dbLastError();
    consolePrintf("Fehler beim COMMIT (%u): %s\n", failure.errorNumber, failure.errorText);
  }
  return committed == InsertPass::Outcome::kDone ? 0 : 1;
}

}  // namespace

int runImport(int argumentCount, char** arguments) {
  int exitCode = 1;
  try {
    exitCode = runPhases(argumentCount, arguments);
  } catch (const std::bad_alloc&) {
    // The bookings are held in memory whole; a file too large for it ends the
    // run before the inserts, with nothing committed.
    consoleWrite("zarnik: Nicht genug Speicher.\n");
  }
  // The server is to see the client leave, not a connection that broke;
  // what was not committed is rolled back.
  dbClose();
  return exitCode;
}
