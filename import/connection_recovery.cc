#include "import/connection_recovery.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "import/retry_pause.h"
#include "platform/console.h"

namespace {

constexpr std::chrono::milliseconds kFirstPause(500);
constexpr std::chrono::milliseconds kLongestPause(8000);

}  // namespace

// Whether the session's server takes writes now; a server that does not
// answer does not.
bool ConnectionRecovery::takesWrites() {
  QueryCursor cursor("SELECT @@GLOBAL.read_only");
  if (session_.execute(cursor) != 0) return false;
  DbRow row = nullptr;
  const bool writable =
      session_.fetchRow(cursor, row) == 0 && row[0] != nullptr && std::strcmp(row[0], "0") == 0;
  session_.freeResult(cursor);
  return writable;
}

bool ConnectionRecovery::reconnect(bool continuesEarlierLoss, uint32_t writesRefusedBy) {
  lostBy_ = writesRefusedBy != 0 ? writesRefusedBy : session_.connectionLostBy();
  givenUpAfter_ = timeout_;
  if (!enabled()) return false;
  ++losses_;
  if (shown()) {
    consolePrintf("Verbindung zum Server verloren (%u), wird wieder aufgebaut\n", lostBy_);
  } else if (losses_ == kLossesShown + 1) {
    consoleWrite("Weitere Verbindungsverluste werden nicht einzeln angezeigt\n");
  }
  // Out before the first attempt, so that a watcher of the log sees it at once.
  consoleFlush();
  if (!continuesEarlierLoss) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
  // A server that refused writes again right after it seemed to take them
  // is given a pause first, as after a failed attempt.
  for (int attempt = writesRefusedBy != 0 && continuesEarlierLoss ? 1 : 0;; ++attempt) {
    if (attempt > 0) {
      const auto left = deadline_ - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          retryPause(kFirstPause, attempt, kLongestPause, random_), left));
    }
    switch (lostSession_.reconnect(deadline_)) {
      case DbReconnectResult::kDone:
        if (writesRefusedBy == 0 || takesWrites()) return true;
        break;
      case DbReconnectResult::kTimedOut:
        return false;
      case DbReconnectResult::kFailed:
        break;
    }
  }
}

void ConnectionRecovery::lostAgainAtOnce() {
  lostBy_ = session_.connectionLostBy();
  const auto since = std::chrono::steady_clock::now() - (deadline_ - std::chrono::seconds(timeout_));
  givenUpAfter_ = static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void ConnectionRecovery::reportRestored(int stored, int sentAgain) {
  if (summary_ != nullptr) summary_->reconnected();
  if (!shown()) return;
  consolePrintf("Verbindung wieder aufgebaut: %d Buchungen gespeichert, %d werden erneut gesendet\n", stored,
                sentAgain);
}

void ConnectionRecovery::reportGivenUp(int notStored) const {
  consolePrintf("Verbindung zum Server verloren (%u), nach %u s aufgegeben: %d Buchungen nicht gespeichert\n",
                lostBy_, givenUpAfter_, notStored);
  consoleFlush();
}
