#include "import/booking_resolution.h"

#include <chrono>
#include <new>
#include <thread>

#include "common/run_config.h"
#include "common/text_line.h"
#include "platform/console.h"
#include "session/server_error.h"

namespace {

// Records read before their lookups are sent. The lookups of a group go as
// one statement per kind, which costs the server about as much for 1,000
// records as for 100 (bench/README.md); the statement's byte bound splits
// a group whose lookups do not fit.
constexpr int kReadAhead = 1000;

enum class GroupEnd { kFull, kEndOfInput, kOutOfMemory };

// Reads the next kReadAhead records, fewer at the end of the input or of
// memory. When the array cannot grow, the remembered answers give their
// memory back and the record is tried once more.
GroupEnd readGroup(TextInput& source, BookingArray& bookings, LookupStatements& lookups) {
  const int first = bookings.bookingCount;
  while (bookings.bookingCount - first < kReadAhead) {
    int read = 0;
    try {
      read = readBookingFields(source, bookings);
    } catch (const std::bad_alloc&) {
      lookups.SQLForgetAnswers();
      try {
        read = readBookingFields(source, bookings);
      } catch (const std::bad_alloc&) {
        return GroupEnd::kOutOfMemory;
      }
    }
    if (read != 0) return GroupEnd::kEndOfInput;
  }
  return GroupEnd::kFull;
}

// Tries of one lookup that the server did not answer, before the run
// stops on it.
constexpr int kLookupAttempts = 5;

// How a lookup ended.
enum class Asked {
  kAnswered,  // a row, or none: result says which
  kRefused,   // the server refused it, or never answered: the run stops
  kConnectionNotMadeAgain,
};

// Prints what stops the run at a lookup that got no answer: the table and
// the server's error.
void reportRefusedLookup(const Session& session, const char* table) {
  const DbLastError& error = session.lastError();
  consolePrintf("Abfrage in %s vom Server abgelehnt (%u): %s\n", table, error.errorNumber, error.errorText);
  consoleWrite("zarnik: Abbruch vor dem Einfuegen, keine Buchung gespeichert.\n");
}

// Runs lookup until it is answered. A lookup either answers (a row, or no
// row: result 0 or kNoFurtherRow; a row that cannot be copied counts as no
// row) or fails with the server's error, and only an answer is one
// (session/server_error.h): a failure that passes when sent again is asked
// again, kLookupAttempts times in a row at most, after a lost connection
// once the session was made again; any other is a refusal. A lookup leaves
// its targets as they were when it fails, so asking again is asking the
// first time. Without a recovery a lost connection is a refusal too. A
// lookup that loses the session made again too, as the first statement
// sent on it, is one that the server drops: the run gives up.
template <typename Lookup>
Asked lookUp(ResolutionState& state, const char* table, Lookup lookup, int& result) {
  Session& session = state.lookups.session();
  bool reconnected = false;
  bool firstOnNewSession = false;  // the lookup is the new session's first statement
  for (int attempt = 1;; ++attempt) {
    result = lookup();
    if (session.connectionLost() && state.recovery != nullptr) {
      if (firstOnNewSession) {
        state.recovery->lostAgainAtOnce();
        return Asked::kConnectionNotMadeAgain;
      }
      if (!state.recovery->reconnect(reconnected)) return Asked::kConnectionNotMadeAgain;
      reconnected = true;
      firstOnNewSession = true;
      // A lookup's transaction has nothing to lose.
      state.recovery->reportRestored(0, 0);
      attempt = 0;
      continue;
    }
    firstOnNewSession = false;
    if (result <= 0 || result == kNoFurtherRow) return Asked::kAnswered;
    const ServerErrorMeaning meaning = serverErrorMeaning(static_cast<uint32_t>(result), false);
    if (session.connectionLost() || !passesWhenSentAgain(meaning) || attempt >= kLookupAttempts) {
      reportRefusedLookup(session, table);
      state.refusedTable = table;
      return Asked::kRefused;
    }
    // What the server undid was only reads.
    if (session.transactionUndoneBy() != 0) session.rollback();
    std::this_thread::sleep_for(
        retryPause(std::chrono::milliseconds(50), attempt, std::chrono::milliseconds(2000), state.random));
  }
}

// The resolution's end for a lookup that got no answer, 0 for an answer.
unsigned stopped(Asked asked) {
  switch (asked) {
    case Asked::kAnswered:
      return 0;
    case Asked::kRefused:
      return kLookupRefused;
    case Asked::kConnectionNotMadeAgain:
      return kConnectionNotMadeAgain;
  }
  return kLookupRefused;
}

}  // namespace

unsigned resolveBooking(BookingRecord& booking, ResolutionState& state) {
  booking.personnelNumber.clear();
  int result = 0;
  if (const unsigned stop = stopped(lookUp(
          state, "QVSYSTEM.Qvs301Asw",
          [&] { return state.lookups.SQLSelectQvs301Asw(booking, state.licence, state.tenant); }, result))) {
    return stop;
  }
  if (result != 0) {
    consolePrintf("Zur Ausweisnummer (%s) konnte keine Personalnummer entnommen werden.\n",
                  booking.badgeNumber.c_str());
    return kNoPersonnelNumber;
  }
  unsigned failures = 0;
  booking.schemaName.clear();
  if (const unsigned stop = stopped(lookUp(
          state, "QVSYSTEM.Qvs112Mnd",
          [&] { return state.lookups.SQLSelectQvs112Mnd(state.licence, state.tenant, booking.schemaName); },
          result))) {
    return failures | stop;
  }
  if (result != 0) {
    consolePrintf(
        "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n  Liz: %s, Mnd: %s, Kon: %i\n",
        state.licence.c_str(), state.tenant.c_str(), 0);
    failures |= kNoSchemaName;
  } else if (!(booking.schemaName == state.currentSchema)) {
    // Taken over before the switch, so a failed switch is not retried for the
    // following bookings of the same schema.
    state.currentSchema = booking.schemaName;
    if (state.lookups.dbChangeSchema(state.currentSchema) != 0) {
      consolePrintf("- Schema konnte nicht gewechselt werden: %s\n", booking.schemaName.c_str());
      return failures | kSchemaNotSwitched;
    }
  }
  trimTrailingSpace(booking.personnelNumber.data());
  if (state.reporting.traceLevel >= 1)
    consoleWrite(TextLine<64>().add("Personalnummer: <").add(booking.personnelNumber).add(">\n").view());

  booking.costCentre.clear();
  if (const unsigned stop = stopped(lookUp(
          state, "O1003KSTSTELLE",
          [&] { return state.lookups.SQLSelectO1003KstStelle(booking.workstation, booking.costCentre); },
          result))) {
    return failures | stop;
  }
  if (result != 0) {
    consolePrintf("Zum Arbeitsplatz (%s) konnte keine Kostenstelle entnommen werden.\n",
                  booking.workstation.c_str());
    return failures | kNoCostCentre;
  }
  trimTrailingSpace(booking.costCentre.data());
  if (state.reporting.traceLevel >= 1)
    consoleWrite(TextLine<64>().add("Kostenstelle: <").add(booking.costCentre).add(">\n").view());
  return failures;
}

unsigned readAndResolveBookings(TextInput& source, BookingArray& bookings, ResolutionState& state,
                                std::vector<unsigned>* failures) {
  state.lookups.SQLForgetAnswers();
  for (;;) {
    const int first = bookings.bookingCount;
    const GroupEnd end = readGroup(source, bookings, state.lookups);
    state.lookups.SQLSelectAhead(bookings.records.begin() + first, bookings.bookingCount - first);
    for (int i = first; i < bookings.bookingCount; ++i) {
      if (state.reporting.traceLevel >= 1) traceBookingRecord(bookings.records[i], i + 1);
      const unsigned failed = resolveBooking(bookings.records[i], state);
      if (failures != nullptr) failures->push_back(failed);
      if (failed & (kConnectionNotMadeAgain | kLookupRefused)) return failed;
      if (state.reporting.summary != nullptr) state.reporting.summary->bookingRead(failed);
      if (state.reporting.progress != nullptr) state.reporting.progress->reading(i + 1);
    }
    if (end == GroupEnd::kOutOfMemory) throw std::bad_alloc();
    if (end == GroupEnd::kEndOfInput) return 0;
  }
}
