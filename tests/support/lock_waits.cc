/*
 * Polls the server's lock-wait views for a waiting transaction whose id is not yet in the caller's
 * list. Each new id is recorded there, so later calls skip waits already seen.
 */
#include "tests/support/lock_waits.h"

#include <algorithm>

#include "tests/support/bounded_poll.h"

bool waitForNewWait(TestDatabase& monitor, const std::string& lockCondition, std::vector<std::string>& seen,
                    std::chrono::seconds timeout) {
  const std::string sql =
      "SELECT w.requesting_trx_id FROM information_schema.INNODB_LOCK_WAITS w "
      "JOIN information_schema.INNODB_LOCKS l ON l.lock_id = w.requested_lock_id WHERE " +
      lockCondition;
  return pollUntil(
      [&] {
        for (const DbRowTexts& row : monitor.query(sql)) {
          const std::string id = row[0].value_or("");
          if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
            seen.push_back(id);
            return true;
          }
        }
        return false;
      },
      timeout);
}

bool waitForNewWaitOn(TestDatabase& monitor, int person, std::vector<std::string>& seen) {
  // The doubled quotes make the pattern start with a quoted number: person 42 gives LIKE
  // '''42''%', matching lock data that begins '42'.
  return waitForNewWait(monitor, "l.lock_data LIKE '''" + std::to_string(person) + "''%'", seen);
}
