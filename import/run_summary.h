// The summary of a run: one line on standard error at its end, for the
// operator and for schedulers, whatever standard output holds.
//
//   zarnik: summary result=R read=N stored=N failed=N no-personnel-number=N
//   no-schema=N schema-not-switched=N no-cost-centre=N reconnects=N seconds=S
//
// one line, the fields always all present, in this order, separated by one
// blank; N a decimal count, S the elapsed seconds with one decimal. The
// fields:
//   result      done: the run reached its end (exit code 0); failed: it
//               stopped on the way with exit code 1 (configuration,
//               connection, source file, memory, parameter file, final
//               commit); gave-up: it gave up on an undone transaction or a
//               lost connection (exit code 1); stopped: a signal ended it
//   read        bookings read from the source file
//   stored      bookings whose rows the run committed
//   failed      bookings whose insert failed and was reported
//   no-personnel-number, no-schema, schema-not-switched, no-cost-centre
//               bookings read whose badge lookup, tenant lookup, schema
//               switch or cost-centre lookup failed (zarnik-check's names)
//   reconnects  lost connections made again
//   seconds     from the start of the run to the line
// A run that ends with the usage text prints no summary; neither does one
// ended by a statement too long for its buffer or by SIGKILL.
//
// The counts are written by the run's one thread and read also by the
// handler of a stop signal, so they are lock-free atomics, written with
// plain stores.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

enum class RunResult { kDone, kFailed, kGaveUp, kStopped };

struct RunCounts {
  int read = 0;
  int stored = 0;
  int failed = 0;
  int noPersonnelNumber = 0;
  int noSchema = 0;
  int schemaNotSwitched = 0;
  int noCostCentre = 0;
  int reconnects = 0;
};

// Room for the longest line: every count at its widest.
inline constexpr std::size_t kRunSummaryCapacity = 400;

// The line, line end included, into out; its length. Uses no allocation and
// no locale, so a signal handler may call it.
std::size_t formatRunSummary(RunResult result, const RunCounts& counts, long long elapsedMilliseconds,
                             char (&out)[kRunSummaryCapacity]);

class RunSummary {
 public:
  RunSummary() : start_(std::chrono::steady_clock::now()) {}
  RunSummary(const RunSummary&) = delete;
  RunSummary& operator=(const RunSummary&) = delete;

  // A booking read and resolved, with its failed resolution steps
  // (import/booking_resolution.h, ResolutionFailure).
  void bookingRead(unsigned resolutionFailures);
  void insertFailed() { add(failed_, 1); }
  void bookingsStored(int count) { add(stored_, count); }
  void reconnected() { add(reconnects_, 1); }

  RunCounts counts() const;
  // Writes the line to standard error; signal-safe.
  void print(RunResult result) const;

 private:
  using Count = std::atomic<int>;
  static_assert(Count::is_always_lock_free);
  // One writer: a load and a store, no read-modify-write needed.
  static void add(Count& count, int n) {
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }

  std::chrono::steady_clock::time_point start_;
  Count read_{0};
  Count stored_{0};
  Count failed_{0};
  Count noPersonnelNumber_{0};
  Count noSchema_{0};
  Count schemaNotSwitched_{0};
  Count noCostCentre_{0};
  Count reconnects_{0};
};
