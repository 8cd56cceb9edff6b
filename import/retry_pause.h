// How long to wait before trying again what failed for a reason that may
// pass: first before the first try again, doubling with each further one up
// to longest, each time between half and one and a half times that, so that
// two runs that failed together do not try again in step.
#pragma once

#include <chrono>

// The pause before try number attempt (1 for the first try again).
std::chrono::milliseconds retryPause(std::chrono::milliseconds first, int attempt,
                                     std::chrono::milliseconds longest);
