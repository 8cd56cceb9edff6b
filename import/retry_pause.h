// How long to wait before trying again what failed for a reason that may
// pass: first before the first try again, doubling with each further one up
// to longest, each time between half and one and a half times that, so that
// two runs that failed together do not try again in step.
#pragma once

#include <chrono>
#include <random>

// The randomness of the pauses: one per object that pauses, seeded from the
// system's random device when it is made.
class RetryRandom {
 public:
  RetryRandom();
  std::minstd_rand& engine() { return engine_; }

 private:
  std::minstd_rand engine_;
};

// The pause before try number attempt (1 for the first try again).
std::chrono::milliseconds retryPause(std::chrono::milliseconds first, int attempt,
                                     std::chrono::milliseconds longest, RetryRandom& random);
