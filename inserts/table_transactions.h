// Whether the tables the run writes keep their rows only on a COMMIT.
//
// The booking table and the log table are InnoDB as the product creates
// them, but an installation may have made either MyISAM, Aria or MEMORY.
// Such a table keeps a row as soon as its INSERT succeeds: a lost
// connection or a rollback undoes nothing of it. What the run sends again
// after a loss or an undone transaction must then be found in the table
// first (import/insert_pass.h), or its own rows come back as duplicates.
#pragma once

#include "session/session.h"

struct TableTransactions {
  // QVS321BCH of the current schema keeps rows without a COMMIT.
  bool bookingsKeptWithoutCommit = false;
  // QVSYSTEM.Qvs001Log keeps rows without a COMMIT.
  bool logRowsKeptWithoutCommit = false;
};

// Asks the server through session which engine each table has and whether
// that engine has transactions (information_schema). A table the account
// cannot see, or an engine the server does not name, counts as one with
// transactions: the run's behaviour as it stood. 0, or the failure's code
// with the session's error recorded; tables is unchanged then.
int SQLSelectTableTransactions(Session& session, TableTransactions& tables);
