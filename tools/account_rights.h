// zarnik-config check --connect: whether the account has every right that
// zarnik and zarnik-check use, table by table (sql/grants.sql grants them).
//
// Each right is tried as the run uses it, spelt as the run spells the
// table, without changing anything: a SELECT with LIMIT 0 for reading, a
// prepared INSERT of the run's columns (prepared, never executed) for
// writing. The tenant tables are tried in the connected database, where the
// run reads and writes them, and in every other tenant database that
// QVSYSTEM.Qvs112Mnd names and the account can see.
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

struct RefusedRight {
  std::string right;  // "SELECT" or "INSERT"
  std::string table;  // with its database
  std::string neededFor;
  unsigned errorNumber = 0;
  std::string errorText;
  std::string database;  // the database whose grants.sql lines give the right
};

// Tries every right on session, which is connected to database (the
// configuration file's). The rights refused, in the order of grants.sql,
// the connected database's tenant tables before other tenants'.
std::vector<RefusedRight> refusedRights(Session& session, const std::string& database);

// One line, without its line end, that says which right is missing and how
// to give it, for the one who set zarnik up.
std::string describeRefusedRight(const RefusedRight& refused);
