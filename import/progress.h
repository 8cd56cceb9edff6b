// The progress line of a run on standard error, for an operator who
// watches it at a terminal:
//
//   zarnik: reading: 12000 bookings, 4100/s
//   zarnik: inserting: 3000 of 12000 bookings, 2500/s
//
// redrawn in place (carriage return, the text, erase to the line's end) and
// cleared before the summary line. A phase's line is drawn at its first
// look, after kBookingsPerLook bookings, and then at most kRedrawsPerSecond
// times a second; the rate is the phase's own since it began (reading: since
// start(); inserting: since its first look), shown once the phase has run a
// second. Nothing is drawn unless start() enabled it; the run enables it
// when standard error is a terminal, and then only if standard output does
// not show the trace on a terminal too, where the progress line would break
// into the trace's lines (import/run_driver.cc).
//
// A booking costs the check of a counter; every kBookingsPerLook bookings
// the clock is read. clear() is safe in a signal handler.
#pragma once

#include <atomic>
#include <chrono>

class RunProgress {
 public:
  static constexpr int kBookingsPerLook = 64;
  static constexpr int kRedrawsPerSecond = 4;

  RunProgress() = default;
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  void start(bool enabled);

  // done bookings of the phase so far.
  void reading(int done) {
    if (enabled_ && done % kBookingsPerLook == 0) look(kReading, done, 0);
  }
  void inserting(int done, int total) {
    if (enabled_ && done % kBookingsPerLook == 0) look(kInserting, done, total);
  }

  // Erases the line when one is drawn.
  void clear();

 private:
  enum Phase { kNone, kReading, kInserting };

  void look(Phase phase, int done, int total);

  bool enabled_ = false;
  Phase phase_ = kNone;
  std::chrono::steady_clock::time_point phaseStart_;
  std::chrono::steady_clock::time_point lastDraw_;
  // Read by clear() in a signal handler too.
  std::atomic<bool> drawn_{false};
};
