#include "import/run_driver.h"

#include <new>

#include "common/fixed_text.h"
#include "common/run_config.h"
#include "db/db_session.h"
#include "db/statements.h"
#include "import/booking_record.h"
#include "import/booking_resolution.h"
#include "import/parameter_file.h"
#include "import/run_connection.h"
#include "platform/console.h"
#include "platform/decimal.h"
#include "platform/text_stream.h"
#include "runlog/error_report.h"
#include "runlog/run_log.h"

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

// Inserts bookings.records[index] of the sorted bookings; a failure is
// printed, reported with a log row and committed together with every row
// inserted before it.
void insertBooking(BookingArray& bookings, int index, BookingInserts& inserts, const Designator& designator) {
  BookingRecord& booking = bookings.records[index];
  const int result = inserts.insert(bookings, index);
  if (result == 0) return;
  consolePrintf("Fehler beim Einfuegen der Buchung in Qvs321Bch (%d)\n", result);
  consolePrintf("Schemaname:  <%s>\n", booking.schemaName.c_str());
  consolePrintf("Personalnummer:  <%s>\n", booking.personnelNumber.c_str());
  consolePrintf("Buchungsdatum:   <%s>\n", booking.bookingDate.c_str());
  consolePrintf("Buchungsuhrzeit: <%s>\n", booking.bookingTime.c_str());
  consolePrintf("Funktionscode:   <%d>\n", 25);
  consolePrintf("Funktionsname:   <%s>\n", designator.c_str());
  consolePrintf("Kostenstelle:    <%s>\n", booking.costCentre.c_str());
  consoleWrite("\nSQL-Fehler:\n");
  reportError("Qvs321Bch", booking.personnelNumber.c_str(), parseDecimal(booking.bookingDate.view()), 1065,
              "SQLInsertQvs321Bch", 1);
  dbCommit();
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

  readAndResolveBookings(source, run.bookings, run.resolution);
  source.close();

  sortBookings(run.bookings);
  if (kTraceLevel > 1) printSortedList(run.bookings);

  // Every booking is stored with the seconds 00, set before the first insert
  // is sent: the inserts of several bookings travel together.
  for (int i = 0; i < run.bookings.bookingCount; ++i) setSecondsToZero(run.bookings.records[i]);
  BookingInserts inserts(run.designator);
  for (int i = 0; i < run.bookings.bookingCount; ++i) {
    insertBooking(run.bookings, i, inserts, run.designator);
  }

  if (writeParameterFile(parameterPath, run.bookings) != kParameterFileWritten) return 1;

  consoleWrite("zarnik: Ende.\n");
  run.bookings = BookingArray{};
  if (dbCommit() != 1) {
    const DbLastError& failure = dbLastError();
    consolePrintf("Fehler beim COMMIT (%u): %s\n", failure.errorNumber, failure.errorText);
    return 1;
  }
  return 0;
}

}  // namespace

int runImport(int argumentCount, char** arguments) {
  try {
    return runPhases(argumentCount, arguments);
  } catch (const std::bad_alloc&) {
    // The bookings are held in memory whole; a file too large for it ends the
    // run before the inserts, with nothing committed.
    consoleWrite("zarnik: Nicht genug Speicher.\n");
    return 1;
  }
}
