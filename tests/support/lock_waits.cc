#include "tests/support/lock_waits.h"

#include <algorithm>
#include <thread>

bool waitForNewWait(TestDatabase& monitor, const std::string& lockCondition, std::vector<std::string>& seen,
                    std::chrono::seconds timeout) {
  const std::string sql =
      "SELECT w.requesting_trx_id FROM information_schema.INNODB_LOCK_WAITS w "
      "JOIN information_schema.INNODB_LOCKS l ON l.lock_id = w.requested_lock_id WHERE " +
      lockCondition;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const DbRowTexts& row : monitor.query(sql)) {
      const std::string id = row[0].value_or("");
      if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
        seen.push_back(id);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

bool waitForNewWaitOn(TestDatabase& monitor, int person, std::vector<std::string>& seen) {
  return waitForNewWait(monitor, "l.lock_data LIKE '''" + std::to_string(person) + "''%'", seen);
}
