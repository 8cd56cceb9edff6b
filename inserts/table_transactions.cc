#include "inserts/table_transactions.h"

#include <cstring>

namespace {

// One row: for each table, YES, NO or NULL (not seen). The names compare
// as the server's information_schema compares them, which also holds with
// lower_case_table_names.
constexpr char kQuestion[] =
    "SELECT (SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
    "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = 'QVS321BCH' LIMIT 1), "
    "(SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
    "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = 'QVSYSTEM' AND t.TABLE_NAME = 'Qvs001Log' LIMIT 1)";

bool keptWithoutCommit(const char* transactions) {
  return transactions != nullptr && std::strcmp(transactions, "NO") == 0;
}

}  // namespace

int SQLSelectTableTransactions(Session& session, TableTransactions& tables) {
  QueryCursor cursor(kQuestion);
  int result = session.execute(cursor);
  if (result != 0) return result;
  DbRow row = nullptr;
  result = session.fetchRow(cursor, row);
  if (result == 0) {
    tables.bookingsKeptWithoutCommit = keptWithoutCommit(row[0]);
    tables.logRowsKeptWithoutCommit = keptWithoutCommit(row[1]);
  }
  session.freeResult(cursor);
  return result == kNoFurtherRow ? 0 : result;
}
