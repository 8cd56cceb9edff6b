/*
 * Draws the progress line when a phase's counter reaches a multiple of kBookingsPerLook. look()
 * restarts the phase clock on a phase change and otherwise throttles redraws. drawn_ records that
 * a line is on screen, so clear() writes its erase only then.
 */
#include "import/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/terminal.h"

namespace {

// Back to the line's start, and erase from there: ANSI, which every
// terminal emulator and the Windows 10 console understand.
constexpr char kReturn[] = "\r";
constexpr char kEraseToEnd[] = "\x1b[K";

}  // namespace

void RunProgress::start(bool enabled) {
  enabled_ = enabled;
  phase_ = kReading;
  phaseStart_ = std::chrono::steady_clock::now();
  // Dating lastDraw_ a second back lets the first reading look draw at once instead of being
  // throttled.
  lastDraw_ = phaseStart_ - std::chrono::seconds(1);
}

void RunProgress::look(Phase phase, int done, int total) {
  const auto now = std::chrono::steady_clock::now();
  if (phase != phase_) {
    phase_ = phase;
    phaseStart_ = now;
  } else if (now - lastDraw_ < std::chrono::milliseconds(1000 / kRedrawsPerSecond)) {
    return;
  }
  lastDraw_ = now;
  const auto elapsed = now - phaseStart_;
  char rate[32] = "";
  // Under a second the rate is left out, because a few bookings over milliseconds would show a
  // wild rate.
  if (elapsed >= std::chrono::seconds(1)) {
    std::snprintf(rate, sizeof rate, ", %ld/s",
                  static_cast<long>(done / std::chrono::duration<double>(elapsed).count()));
  }
  char line[160];
  const int length = phase == kReading
                         ? std::snprintf(line, sizeof line, "%szarnik: reading: %d bookings%s%s", kReturn,
                                         done, rate, kEraseToEnd)
                         : std::snprintf(line, sizeof line, "%szarnik: inserting: %d of %d bookings%s%s",
                                         kReturn, done, total, rate, kEraseToEnd);
  if (length <= 0) return;
  standardErrorWrite(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
  drawn_.store(true, std::memory_order_relaxed);
}

void RunProgress::clear() {
  // exchange tests and clears the flag in one step, so a second clear, even from a signal handler,
  // writes nothing.
  if (!drawn_.exchange(false, std::memory_order_relaxed)) return;
  standardErrorWrite(kReturn, sizeof kReturn - 1);
  standardErrorWrite(kEraseToEnd, sizeof kEraseToEnd - 1);
}
