// Waiting in the tests for what another process or the server does, with a
// bound: a test that waits in vain fails instead of hanging.
#pragma once

#include <chrono>
#include <thread>

// The interval of polls that read the server's InnoDB views. The server shows
// its transactions and locks (INNODB_TRX, INNODB_LOCKS, INNODB_LOCK_WAITS)
// from a copy that it renews only when nobody has read it for 0.1 s: polls
// closer together would see the copy frozen, and a lock wait never show.
inline constexpr std::chrono::milliseconds kServerPollInterval(250);

// Polls condition until it holds; false when timeout passes first.
template <typename Condition>
bool pollUntil(Condition condition, std::chrono::seconds timeout,
               std::chrono::milliseconds interval = kServerPollInterval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}
