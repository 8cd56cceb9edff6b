#include "import/booking_resolution.h"

#include <new>

#include "common/run_config.h"
#include "platform/console.h"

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

// Runs lookup, and once more when it lost the connection and the session
// was made again. A lookup leaves its targets as they were when it fails,
// so asking again is asking the first time. A lookup that loses the new
// session too, as the first statement sent on it, is one that the server
// drops: the run gives up. False when the session could not be made again
// or the run gives up.
template <typename Lookup>
bool lookUp(ResolutionState& state, Lookup lookup, int& result) {
  for (bool again = false;; again = true) {
    result = lookup();
    if (result == 0 || state.recovery == nullptr || !state.lookups.session().connectionLost()) return true;
    if (again) {
      state.recovery->lostAgainAtOnce();
      return false;
    }
    if (!state.recovery->reconnect(false)) return false;
    // A lookup's transaction has nothing to lose.
    state.recovery->reportRestored(0, 0);
  }
}

}  // namespace

unsigned resolveBooking(BookingRecord& booking, ResolutionState& state) {
  booking.personnelNumber.clear();
  int result = 0;
  if (!lookUp(
          state, [&] { return state.lookups.SQLSelectQvs301Asw(booking, state.licence, state.tenant); },
          result)) {
    return kConnectionNotMadeAgain;
  }
  if (result != 0) {
    consolePrintf("Zur Ausweisnummer (%s) konnte keine Personalnummer entnommen werden.\n",
                  booking.badgeNumber.c_str());
    return kNoPersonnelNumber;
  }
  unsigned failures = 0;
  booking.schemaName.clear();
  if (!lookUp(
          state,
          [&] { return state.lookups.SQLSelectQvs112Mnd(state.licence, state.tenant, booking.schemaName); },
          result)) {
    return kConnectionNotMadeAgain;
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
  if (kTraceLevel >= 1) consolePrintf("Personalnummer: <%s>\n", booking.personnelNumber.c_str());

  booking.costCentre.clear();
  if (!lookUp(
          state,
          [&] { return state.lookups.SQLSelectO1003KstStelle(booking.workstation, booking.costCentre); },
          result)) {
    return kConnectionNotMadeAgain;
  }
  if (result != 0) {
    consolePrintf("Zum Arbeitsplatz (%s) konnte keine Kostenstelle entnommen werden.\n",
                  booking.workstation.c_str());
    return failures | kNoCostCentre;
  }
  trimTrailingSpace(booking.costCentre.data());
  if (kTraceLevel >= 1) consolePrintf("Kostenstelle: <%s>\n", booking.costCentre.c_str());
  return failures;
}

bool readAndResolveBookings(TextInput& source, BookingArray& bookings, ResolutionState& state,
                            std::vector<unsigned>* failures) {
  state.lookups.SQLForgetAnswers();
  for (;;) {
    const int first = bookings.bookingCount;
    const GroupEnd end = readGroup(source, bookings, state.lookups);
    state.lookups.SQLSelectAhead(bookings.records.begin() + first, bookings.bookingCount - first);
    for (int i = first; i < bookings.bookingCount; ++i) {
      traceBookingRecord(bookings.records[i], i + 1);
      const unsigned failed = resolveBooking(bookings.records[i], state);
      if (failed & kConnectionNotMadeAgain) return false;
      if (failures != nullptr) failures->push_back(failed);
    }
    if (end == GroupEnd::kOutOfMemory) throw std::bad_alloc();
    if (end == GroupEnd::kEndOfInput) return true;
  }
}
