/*
 * Doubles first once per retry after the first, caps it at longest and draws uniformly within half
 * of it either way: first 100 ms and attempt 3 give 400 ms, so 200 to 600 ms.
 */
#include "import/retry_pause.h"

#include <random>

RetryRandom::RetryRandom() : engine_(std::random_device{}()) {}

std::chrono::milliseconds retryPause(std::chrono::milliseconds first, int attempt,
                                     std::chrono::milliseconds longest, RetryRandom& random) {
  std::chrono::milliseconds middle = first;
  for (int i = 1; i < attempt && middle < longest; ++i) middle *= 2;
  if (middle > longest) middle = longest;
  const auto count = static_cast<int>(middle.count());
  std::uniform_int_distribution<int> spread(count / 2, count + count / 2);
  return std::chrono::milliseconds(spread(random.engine()));
}
