#include "lookups/lookup_statements.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "lookups/lookup_memory.h"
#include "lookups/lookup_set.h"
#include "session/statement_buffer.h"

// Where a lookup puts one selected column.
struct LookupColumn {
  char* field;
  std::size_t width;  // terminator included
};

namespace {

using ColumnTarget = LookupColumn;

template <std::size_t Width>
ColumnTarget into(FixedText<Width>& field) {
  return {field.data(), Width};
}

// Copies the first row's columns, in select-list order, into targets: all
// non-NULL columns or, when one of them is longer than its target, none.
int copyColumns(const char* const* row, std::initializer_list<ColumnTarget> targets) {
  std::size_t lengths[LookupAnswer::kMaxColumns] = {};
  if (targets.size() > LookupAnswer::kMaxColumns) return -1;
  std::size_t column = 0;
  for (const ColumnTarget& target : targets) {
    if (row[column] != nullptr) {
      // Bounded by the target: a longer text fails the copy whatever its length.
      lengths[column] = ::strnlen(row[column], target.width);
      if (lengths[column] >= target.width) return -1;
    }
    ++column;
  }
  column = 0;
  for (const ColumnTarget& target : targets) {
    if (row[column] != nullptr) std::memcpy(target.field, row[column], lengths[column] + 1);
    ++column;
  }
  return 0;
}

// Applies a remembered answer exactly as the server's answer was applied.
int copyAnswer(const LookupAnswer& answer, std::initializer_list<ColumnTarget> targets) {
  if (answer.result != 0) return answer.result;
  return copyColumns(answer.columns, targets);
}

// The keys of the lookups: the lookup's kind and the values its text is
// formatted from, each with its end byte. Each fits its key whole.
static_assert(1 + decltype(BookingRecord::badgeNumber)::kCapacity + 1 + BookingDate::kCapacity + 1 <=
              LookupKey::kCapacity);
static_assert(1 + Licence::kCapacity + 1 + Tenant::kCapacity + 1 <= LookupKey::kCapacity);

LookupKey badgeAssignmentsKey(const BookingRecord& booking) {
  LookupKey key(LookupScope::kCentral, 'a');
  key.add(booking.badgeNumber.view());
  return key;
}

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
bool formatBadgeLookup(Session& session, const BookingRecord& booking, char* buffer, std::size_t size) {
  const QuotedValue badge(session, booking.badgeNumber);
  const QuotedValue date(session, booking.bookingDate);
  return tryFormatStatement(
      buffer, size,
      "SELECT AswPnr, AswLiz, AswMnd  FROM QVSYSTEM.Qvs301Asw  WHERE AswNum = '%s'   "
      "AND  AswGVo <= str_to_date('%s','%%d%%m%%y')   "
      "AND (AswGbi >= str_to_date('%s','%%d%%m%%y')   OR AswGbi IS NULL)   AND  AswSta < 4",
      badge.c_str(), date.c_str(), date.c_str());
}

// The lookups asked many at a time ahead of their turn
// (lookups/lookup_set.h). The badges' assignment rows: the single statement's
// conditions but the day's, on the badge text of the derived table q; the
// dates come as text and as number, so that their type shows
// (lookups/badge_assignments.h). The cost-centre lookups: the single
// statement's conditions on the values of q.
const LookupSetForm kBadgeAssignments = {
    "a.AswGVo, a.AswGVo + 0, a.AswGbi, a.AswGbi + 0, a.AswPnr, a.AswLiz, a.AswMnd",
    BadgeAssignments::kColumnCount,
    1,
    {"n"},
    " JOIN QVSYSTEM.Qvs301Asw AS a ON a.AswNum = q.n AND a.AswSta < 4"};
const LookupSetForm kCostCentreLookups = {
    "s.KstNum", 1, 1, {"w"}, " JOIN O1003KSTSTELLE AS s ON s.KstApz = q.w AND s.KstSta < 4"};

bool formatCostCentreLookup(Session& session, const FixedText<8>& workstation, char* buffer,
                            std::size_t size) {
  const QuotedValue quotedWorkstation(session, workstation);
  return tryFormatStatement(buffer, size,
                            "SELECT KstNum  FROM O1003KSTSTELLE  WHERE KstApz= '%s'  AND   KstSta < 4",
                            quotedWorkstation.c_str());
}

}  // namespace

LookupStatements::LookupStatements(Session& session, bool savingRoundTrips)
    : session_(session), savingRoundTrips_(savingRoundTrips) {}

LookupStatements::~LookupStatements() = default;

// Remembered answers are used only while the connection holds: once it is
// lost, every lookup goes to the server and fails there, as it must.
std::optional<LookupAnswer> LookupStatements::recall(const LookupKey& key) const {
  if (!savingRoundTrips_ || session_.connectionLost()) return std::nullopt;
  return memory_.recall(key);
}

void LookupStatements::remember(const LookupKey& key, const char* const* row, std::size_t columnCount) {
  if (savingRoundTrips_) memory_.remember(key, row, columnCount);
}

// Answers the lookup from the memory, or has format put its text into
// statement_ and runs it, and copies the answer into targets. What the
// server answers (a row or none) is remembered before the copy, so that the
// copy's rules apply alike to every later answer from the memory.
template <typename Format>
int LookupStatements::runLookup(const LookupKey& key, const Format& format,
                                std::initializer_list<ColumnTarget> targets) {
  if (const std::optional<LookupAnswer> remembered = recall(key)) return copyAnswer(*remembered, targets);
  format();
  QueryCursor cursor(statement_);
  int result = session_.execute(cursor);
  if (result == 0) {
    DbRow row = nullptr;
    result = session_.fetchRow(cursor, row);
    if (result == 0 || result == kNoFurtherRow) remember(key, row, targets.size());
    if (result == 0) result = copyColumns(row, targets);
  }
  session_.freeResult(cursor);
  return result;
}

int LookupStatements::SQLSelectQvs301Asw(BookingRecord& booking, Licence& licence, Tenant& tenant) {
  const std::initializer_list<ColumnTarget> targets = {into(booking.personnelNumber), into(licence),
                                                       into(tenant)};
  if (savingRoundTrips_ && !session_.connectionLost()) {
    if (const std::optional<LookupAnswer> decided =
            badges_.answer(badgeAssignmentsKey(booking), booking.bookingDate.view())) {
      return copyAnswer(*decided, targets);
    }
  }
  return runLookup(
      badgeKey(booking),
      [&] {
        if (!formatBadgeLookup(session_, booking, statement_, sizeof statement_))
          endForStatementTooLong(session_);
      },
      targets);
}

int LookupStatements::SQLSelectQvs112Mnd(const Licence& licence, const Tenant& tenant,
                                         SchemaName& schemaName) {
  return runLookup(tenantKey(licence, tenant),
                   [&] {
                     const QuotedValue quotedLicence(session_, licence);
                     const QuotedValue quotedTenant(session_, tenant);
                     formatStatement(
                         session_, statement_, sizeof statement_,
                         "SELECT MndSch  FROM QVSYSTEM.Qvs112Mnd  WHERE MndLiz = '%s'  AND MndNum = '%s'  "
                         "AND MndKon = 0  AND MndSta < 4",
                         quotedLicence.c_str(), quotedTenant.c_str());
                   },
                   {into(schemaName)});
}

int LookupStatements::dbChangeSchema(const SchemaName& schemaName) {
  char statement[200];
  formatStatement(session_, statement, sizeof statement, "ALTER SESSION SET CURRENT_SCHEMA=%s",
                  schemaName.c_str());
  QueryCursor cursor(statement);
  // A session made again after a lost connection is switched the same way.
  if (session_.executeSessionSetting(cursor) != 0) return 0;
  // The server took the switch: the unqualified names may now be other
  // tables.
  memory_.forgetCurrentSchema();
  DbRow row = nullptr;
  const int fetched = session_.fetchRow(cursor, row);
  session_.freeResult(cursor);
  return fetched == 0 ? 1 : 0;
}

int LookupStatements::SQLSelectO1003KstStelle(const FixedText<8>& workstation, FixedText<31>& costCentre) {
  return runLookup(costCentreKey(workstation),
                   [&] {
                     if (!formatCostCentreLookup(session_, workstation, statement_, sizeof statement_))
                       endForStatementTooLong(session_);
                   },
                   {into(costCentre)});
}

namespace {

// Remembers the rows of each badge of a statement of many badges.
class BadgeRowsRead final : public LookupSetAnswers {
 public:
  explicit BadgeRowsRead(BadgeAssignments& badges) : badges_(badges) {}
  void take(const LookupKey& key, const char* const* const* rows, std::size_t count) override {
    badges_.remember(key, rows, count);
  }

 private:
  BadgeAssignments& badges_;
};

}  // namespace

void LookupStatements::SQLSelectAhead(const BookingRecord* bookings, std::size_t count) {
  if (!savingRoundTrips_) return;
  // A group remembers a badge's rows, and at most one answer per kind, per
  // booking: the cost centre's (of the current schema), the tenant's and a
  // badge lookup's asked alone (of the central one).
  badges_.makeRoom(count);
  memory_.makeRoom(2 * count);
  if (session_.connectionLost()) return;
  if (set_ == nullptr) set_ = std::make_unique<LookupSet>(session_);
  LookupSet& set = *set_;
  const auto ask = [&](const LookupSetForm& form, const auto& keyOf, const auto& known, const auto& addTo,
                       auto& answers) {
    set.begin(form);
    for (const BookingRecord* booking = bookings; booking != bookings + count; ++booking) {
      const LookupKey key = keyOf(*booking);
      if (!key.complete() || set.holds(key) || known(key)) continue;
      if (addTo(key, *booking)) continue;
      // The statement is full: it goes now, and the lookup starts the next.
      set.run(answers);
      addTo(key, *booking);
    }
    set.run(answers);
  };
  BadgeRowsRead badgeRows(badges_);
  ask(
      kBadgeAssignments, badgeAssignmentsKey, [&](const LookupKey& key) { return badges_.holds(key); },
      [&](const LookupKey& key, const BookingRecord& booking) {
        const QuotedValue badge(session_, booking.badgeNumber);
        return set.add(key, {badge.c_str()});
      },
      badgeRows);
  ask(
      kCostCentreLookups, [](const BookingRecord& booking) { return costCentreKey(booking.workstation); },
      [&](const LookupKey& key) { return recall(key).has_value(); },
      [&](const LookupKey& key, const BookingRecord& booking) {
        const QuotedValue workstation(session_, booking.workstation);
        return set.add(key, {workstation.c_str()});
      },
      memory_);
}

void LookupStatements::SQLForgetAnswers() {
  memory_.forgetAll();
  badges_.forget();
}
