// Watching a program's session wait for a lock that another connection
// holds, so that a test can make a conflict at a known point of a run.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/test_database.h"

// Waits until a transaction not seen waiting before waits for a lock that
// lockCondition (on information_schema.INNODB_LOCKS l) describes, and adds
// it to seen; false after the timeout. Only the program can be that
// transaction: the competitors' statements return before the test goes
// on. The server shows its locks from a copy (tests/support/bounded_poll.h),
// and a wait seen once may show in the copy after it ended, hence seen.
bool waitForNewWait(TestDatabase& monitor, const std::string& lockCondition, std::vector<std::string>& seen,
                    std::chrono::seconds timeout = std::chrono::seconds(60));

// The same for the lock on the booking row of personnel number person.
bool waitForNewWaitOn(TestDatabase& monitor, int person, std::vector<std::string>& seen);
