#include "lookups/lookup_statements.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "lookups/lookup_memory.h"
#include "lookups/lookup_set.h"
#include "session/server_session.h"
#include "session/statement_buffer.h"

namespace {

char bookingStatement[500];
LookupMemory lookupMemory;
bool savingRoundTrips = true;

// Where a lookup puts one selected column.
struct ColumnTarget {
  char* field;
  std::size_t width;  // terminator included
};

template <std::size_t Width>
ColumnTarget into(FixedText<Width>& field) {
  return {field.data(), Width};
}

// Copies the first row's columns, in select-list order, into targets: all
// non-NULL columns or, when one of them is longer than its target, none.
int copyColumns(const char* const* row, std::initializer_list<ColumnTarget> targets) {
  std::size_t column = 0;
  for (const ColumnTarget& target : targets) {
    if (row[column] != nullptr && std::strlen(row[column]) >= target.width) return -1;
    ++column;
  }
  column = 0;
  for (const ColumnTarget& target : targets) {
    if (row[column] != nullptr) std::memcpy(target.field, row[column], std::strlen(row[column]) + 1);
    ++column;
  }
  return 0;
}

// Applies a remembered answer exactly as the server's answer was applied.
int copyAnswer(const LookupAnswer& answer, std::initializer_list<ColumnTarget> targets) {
  if (answer.result != 0) return answer.result;
  return copyColumns(answer.columns, targets);
}

// Remembered answers are used only while the connection holds: once it is
// lost, every lookup goes to the server and fails there, as it must.
std::optional<LookupAnswer> recall(const LookupKey& key) {
  if (!savingRoundTrips || dbConnectionLost()) return std::nullopt;
  return lookupMemory.recall(key);
}

void remember(const LookupKey& key, const char* const* row, std::size_t columnCount) {
  if (savingRoundTrips) lookupMemory.remember(key, row, columnCount);
}

// Runs the lookup in bookingStatement, or answers it from the memory, and
// copies the answer into targets. What the server answers (a row or none)
// is remembered before the copy, so that the copy's rules apply alike to
// every later answer from the memory.
int runLookup(const LookupKey& key, std::initializer_list<ColumnTarget> targets) {
  if (const std::optional<LookupAnswer> remembered = recall(key)) return copyAnswer(*remembered, targets);
  QueryCursor cursor(bookingStatement);
  int result = dbExecute(cursor);
  if (result == 0) {
    DbRow row = nullptr;
    result = dbFetchRow(cursor, row);
    if (result == 0 || result == kNoFurtherRow) remember(key, row, targets.size());
    if (result == 0) result = copyColumns(row, targets);
  }
  dbFreeResult(cursor);
  return result;
}

// The keys of the lookups: the lookup's kind and the values its text is
// formatted from, each with its end byte. Each fits its key whole.
static_assert(1 + decltype(BookingRecord::badgeNumber)::kCapacity + 1 + BookingDate::kCapacity + 1 <=
              LookupKey::kCapacity);
static_assert(1 + Licence::kCapacity + 1 + Tenant::kCapacity + 1 <= LookupKey::kCapacity);

LookupKey badgeKey(const BookingRecord& booking) {
  LookupKey key(LookupScope::kCentral, 'A');
  key.add(booking.badgeNumber.view());
  key.add(booking.bookingDate.view());
  return key;
}

LookupKey tenantKey(const Licence& licence, const Tenant& tenant) {
  LookupKey key(LookupScope::kCentral, 'M');
  key.add(licence.view());
  key.add(tenant.view());
  return key;
}

LookupKey costCentreKey(const FixedText<8>& workstation) {
  LookupKey key(LookupScope::kCurrentSchema, 'K');
  key.add(workstation.view());
  return key;
}

// The statement texts. Each puts its values between quotes, escaped, and
// answers false when the text does not fit buffer.
bool formatBadgeLookup(const BookingRecord& booking, char* buffer, std::size_t size) {
  const QuotedValue badge(booking.badgeNumber);
  const QuotedValue date(booking.bookingDate);
  return tryFormatStatement(
      buffer, size,
      "SELECT AswPnr, AswLiz, AswMnd  FROM QVSYSTEM.Qvs301Asw  WHERE AswNum = '%s'   "
      "AND  AswGVo <= str_to_date('%s','%%d%%m%%y')   "
      "AND (AswGbi >= str_to_date('%s','%%d%%m%%y')   OR AswGbi IS NULL)   AND  AswSta < 4",
      badge.c_str(), date.c_str(), date.c_str());
}

// The same lookups asked many at a time ahead of their turn
// (lookups/lookup_set.h): the single statements' conditions on the values of the
// derived table q.
const LookupSetForm kBadgeLookups = {
    "a.AswPnr, a.AswLiz, a.AswMnd",
    3,
    2,
    {"n", "d"},
    " JOIN QVSYSTEM.Qvs301Asw AS a ON a.AswNum = q.n AND a.AswGVo <= str_to_date(q.d,'%d%m%y') "
    "AND (a.AswGbi >= str_to_date(q.d,'%d%m%y') OR a.AswGbi IS NULL) AND a.AswSta < 4"};
const LookupSetForm kCostCentreLookups = {
    "s.KstNum", 1, 1, {"w"}, " JOIN O1003KSTSTELLE AS s ON s.KstApz = q.w AND s.KstSta < 4"};

bool formatCostCentreLookup(const FixedText<8>& workstation, char* buffer, std::size_t size) {
  const QuotedValue quotedWorkstation(workstation);
  return tryFormatStatement(buffer, size,
                            "SELECT KstNum  FROM O1003KSTSTELLE  WHERE KstApz= '%s'  AND   KstSta < 4",
                            quotedWorkstation.c_str());
}

}  // namespace

bool roundTripSaving() { return savingRoundTrips; }

int SQLSelectQvs301Asw(BookingRecord& booking, Licence& licence, Tenant& tenant) {
  if (!formatBadgeLookup(booking, bookingStatement, sizeof bookingStatement)) endForStatementTooLong();
  return runLookup(badgeKey(booking), {into(booking.personnelNumber), into(licence), into(tenant)});
}

int SQLSelectQvs112Mnd(const Licence& licence, const Tenant& tenant, SchemaName& schemaName) {
  const QuotedValue quotedLicence(licence);
  const QuotedValue quotedTenant(tenant);
  formatStatement(bookingStatement, sizeof bookingStatement,
                  "SELECT MndSch  FROM QVSYSTEM.Qvs112Mnd  WHERE MndLiz = '%s'  AND MndNum = '%s'  "
                  "AND MndKon = 0  AND MndSta < 4",
                  quotedLicence.c_str(), quotedTenant.c_str());
  return runLookup(tenantKey(licence, tenant), {into(schemaName)});
}

int dbChangeSchema(const SchemaName& schemaName) {
  char statement[200];
  formatStatement(statement, sizeof statement, "ALTER SESSION SET CURRENT_SCHEMA=%s", schemaName.c_str());
  QueryCursor cursor(statement);
  // A session made again after a lost connection is switched the same way.
  if (dbExecuteSessionSetting(cursor) != 0) return 0;
  // The server took the switch: the unqualified names may now be other
  // tables.
  lookupMemory.forgetCurrentSchema();
  DbRow row = nullptr;
  const int fetched = dbFetchRow(cursor, row);
  dbFreeResult(cursor);
  return fetched == 0 ? 1 : 0;
}

int SQLSelectO1003KstStelle(const FixedText<8>& workstation, FixedText<31>& costCentre) {
  if (!formatCostCentreLookup(workstation, bookingStatement, sizeof bookingStatement))
    endForStatementTooLong();
  return runLookup(costCentreKey(workstation), {into(costCentre)});
}

void SQLSelectAhead(const BookingRecord* bookings, std::size_t count) {
  if (!savingRoundTrips || dbConnectionLost()) return;
  static LookupSet set;
  const auto ask = [&](const LookupSetForm& form, const auto& keyOf, const auto& addTo) {
    set.begin(form);
    for (const BookingRecord* booking = bookings; booking != bookings + count; ++booking) {
      const LookupKey key = keyOf(*booking);
      if (!key.complete() || set.holds(key) || recall(key)) continue;
      if (addTo(key, *booking)) continue;
      // The statement is full: it goes now, and the lookup starts the next.
      set.run(lookupMemory);
      addTo(key, *booking);
    }
    set.run(lookupMemory);
  };
  ask(kBadgeLookups, badgeKey, [&](const LookupKey& key, const BookingRecord& booking) {
    const QuotedValue badge(booking.badgeNumber);
    const QuotedValue date(booking.bookingDate);
    return set.add(key, {badge.c_str(), date.c_str()});
  });
  ask(
      kCostCentreLookups, [](const BookingRecord& booking) { return costCentreKey(booking.workstation); },
      [&](const LookupKey& key, const BookingRecord& booking) {
        const QuotedValue workstation(booking.workstation);
        return set.add(key, {workstation.c_str()});
      });
}

void SQLForgetAnswers() { lookupMemory.forgetAll(); }

void SQLSetRoundTripSaving(bool on) { savingRoundTrips = on; }
