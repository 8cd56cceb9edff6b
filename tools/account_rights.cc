#include "tools/account_rights.h"

#include <algorithm>
#include <cctype>

namespace {

// The rights of sql/grants.sql, in its order; table as the run spells it
// (the tenant's without a database: the run's current one).
struct Right {
  const char* right;
  const char* table;
  bool tenant;
  const char* columns;  // of an INSERT: the run's
  const char* neededFor;
};

constexpr Right kRights[] = {
    {"SELECT", "QVSYSTEM.Qvs301Asw", false, nullptr, "the personnel number of a badge"},
    {"SELECT", "QVSYSTEM.Qvs112Mnd", false, nullptr, "the schema name of a badge's tenant"},
    {"SELECT", "Qvsystem.Qvs102Whl", false, nullptr, "the text of a failed insert's error report"},
    {"INSERT", "QvSystem.Qvs001Log", false,
     "LogPrg, LogStz, LogPrm, LogSch, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, LogSErr, LogSTxt, "
     "LogMsg, LogTyp, LogDat",
     "the log row of a failed insert"},
    {"SELECT", "QvSystem.Qvs001Log", false, nullptr, "which log rows a lost connection's COMMIT stored"},
    {"SELECT", "O1003KSTSTELLE", true, nullptr, "the cost centre of a workstation"},
    {"INSERT", "QVS321BCH", true, "BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst", "the booking rows"},
    {"SELECT", "QVS321BCH", true, nullptr, "which bookings the table holds already"},
};

// Runs text and drops its result; 0 or the failure's code.
int tryStatement(Session& session, const std::string& text) {
  QueryCursor cursor(text.c_str());
  const int result = session.execute(cursor);
  if (result == 0) session.freeResult(cursor);
  return result;
}

// The placeholders of an INSERT of columns: one per comma, and one.
std::string placeholders(const std::string& columns) {
  std::string marks = "?";
  for (const char c : columns) {
    if (c == ',') marks += ",?";
  }
  return marks;
}

// Tries one right on table; a refusal goes to refused.
// table is spelt as the statement names it, shown as the report names it.
void tryRight(Session& session, const Right& right, const std::string& table, const std::string& shown,
              const std::string& database, std::vector<RefusedRight>& refused) {
  int result;
  if (right.columns == nullptr) {
    result = tryStatement(session, "SELECT 1 FROM " + table + " LIMIT 0");
  } else {
    // Preparing checks the right on the table and its columns; the
    // statement is never executed.
    result = tryStatement(session, "PREPARE zarnik_right FROM 'INSERT INTO " + table + " (" + right.columns +
                                       ") VALUES (" + placeholders(right.columns) + ")'");
    if (result == 0) tryStatement(session, "DEALLOCATE PREPARE zarnik_right");
  }
  if (result == 0) return;
  const DbLastError& error = session.lastError();
  refused.push_back({right.right, shown, right.neededFor, error.errorNumber, error.errorText, database});
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A database name that stands in a statement as it is: letters, digits, _
// and $, as the product names its tenants' databases.
bool plainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == '$';
  });
}

// The first column of every row of text; empty when it fails.
std::vector<std::string> firstColumn(Session& session, const char* text) {
  std::vector<std::string> values;
  QueryCursor cursor(text);
  if (session.execute(cursor) != 0) return values;
  DbRow row = nullptr;
  while (session.fetchRow(cursor, row) == 0) {
    if (row[0] != nullptr) values.emplace_back(row[0]);
  }
  session.freeResult(cursor);
  return values;
}

// The other tenant databases that Qvs112Mnd names (as the run's lookup
// takes its rows) and the account sees, once each: names compare as with
// lower_case_table_names, which zarnik's server runs with.
std::vector<std::string> otherTenantDatabases(Session& session, const std::string& database) {
  std::vector<std::string> visible;
  for (const std::string& name :
       firstColumn(session, "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA")) {
    visible.push_back(lowered(name));
  }
  std::vector<std::string> tenants;
  std::vector<std::string> seen = {lowered(database)};
  for (std::string name :
       firstColumn(session,
                   "SELECT DISTINCT TRIM(MndSch) FROM QVSYSTEM.Qvs112Mnd  WHERE MndKon = 0  "
                   "AND MndSta < 4 ORDER BY 1")) {
    const std::string key = lowered(name);
    if (!plainName(name) || std::find(seen.begin(), seen.end(), key) != seen.end() ||
        std::find(visible.begin(), visible.end(), key) == visible.end()) {
      continue;
    }
    seen.push_back(key);
    tenants.push_back(name);
  }
  return tenants;
}

}  // namespace

std::vector<RefusedRight> refusedRights(Session& session, const std::string& database) {
  std::vector<RefusedRight> refused;
  for (const Right& right : kRights) {
    tryRight(session, right, right.table, right.tenant ? database + "." + right.table : right.table, database,
             refused);
  }
  for (const std::string& tenant : otherTenantDatabases(session, database)) {
    for (const Right& right : kRights) {
      const std::string table = tenant + "." + right.table;
      if (right.tenant) tryRight(session, right, table, table, tenant, refused);
    }
  }
  return refused;
}

std::string describeRefusedRight(const RefusedRight& refused) {
  const std::string what = refused.right + " on " + refused.table + ": ";
  const std::string why = ": zarnik needs it for " + refused.neededFor;
  const std::string number = std::to_string(refused.errorNumber);
  switch (refused.errorNumber) {
    case 1142:
    case 1143:
      return what + "refused (" + number + ")" + why + "; run sql/grants.sql for " + refused.database;
    case 1146:
      return what + "no such table (1146)" + why + "; sql/qvsystem.sql and sql/tenant.sql create the tables";
    default:
      return what + "failed (" + number + ", " + refused.errorText + ")" + why;
  }
}
