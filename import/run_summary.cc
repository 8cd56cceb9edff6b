/*
 * Builds and prints the run's one-line summary. RunSummary keeps the counts as relaxed atomics
 * while the run goes, and counts() copies them into a RunCounts. print measures the time since
 * construction and hands counts and milliseconds to formatRunSummary, which writes the fields
 * through LineWriter into a fixed stack buffer that goes to standard error.
 */
#include "import/run_summary.h"

#include "import/booking_resolution.h"
#include "platform/terminal.h"

namespace {

// Appends to out at used; the capacity covers every field at its widest.
class LineWriter {
 public:
  explicit LineWriter(char (&out)[kRunSummaryCapacity]) : out_(out) {}

  // Copies up to the capacity and drops the rest, so out is never overrun; nothing is terminated,
  // and used() gives the length.
  void text(const char* text) {
    while (*text != '\0' && used_ < kRunSummaryCapacity) out_[used_++] = *text++;
  }
  // Digits are taken lowest first into digits and copied back in reverse: 305 is stored as 5, 0, 3
  // and written as 305.
  void number(long long value) {
    if (value < 0) {
      text("-");
      value = -value;
    }
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (count > 0 && used_ < kRunSummaryCapacity) out_[used_++] = digits[--count];
  }
  void field(const char* name, long long value) {
    text(" ");
    text(name);
    text("=");
    number(value);
  }
  std::size_t used() const { return used_; }

 private:
  char (&out_)[kRunSummaryCapacity];
  std::size_t used_ = 0;
};

const char* resultName(RunResult result) {
  switch (result) {
    case RunResult::kDone:
      return "done";
    case RunResult::kFailed:
      return "failed";
    case RunResult::kGaveUp:
      return "gave-up";
    case RunResult::kStopped:
      return "stopped";
  }
  // Reached only for a value outside the four names, which prints as failed.
  return "failed";
}

}  // namespace

std::size_t formatRunSummary(RunResult result, const RunCounts& counts, long long elapsedMilliseconds,
                             char (&out)[kRunSummaryCapacity]) {
  LineWriter line(out);
  line.text("zarnik: summary result=");
  line.text(resultName(result));
  line.field("read", counts.read);
  line.field("stored", counts.stored);
  line.field("failed", counts.failed);
  line.field("no-personnel-number", counts.noPersonnelNumber);
  line.field("no-schema", counts.noSchema);
  line.field("schema-not-switched", counts.schemaNotSwitched);
  line.field("no-cost-centre", counts.noCostCentre);
  line.field("reconnects", counts.reconnects);
  // Tenths of a second, rounded down.
  const long long tenths = elapsedMilliseconds < 0 ? 0 : elapsedMilliseconds / 100;
  // For 12345 ms there are 123 tenths: the field writes 12, then a point, then 3, giving
  // seconds=12.3; a negative elapsed time prints 0.0.
  line.field("seconds", tenths / 10);
  line.text(".");
  line.number(tenths % 10);
  line.text("\n");
  return line.used();
}

// Each failure flag is tested on its own, so one booking adds one to read but may raise several
// failure counts.
void RunSummary::bookingRead(unsigned resolutionFailures) {
  add(read_, 1);
  if ((resolutionFailures & kNoPersonnelNumber) != 0) add(noPersonnelNumber_, 1);
  if ((resolutionFailures & kNoSchemaName) != 0) add(noSchema_, 1);
  if ((resolutionFailures & kSchemaNotSwitched) != 0) add(schemaNotSwitched_, 1);
  if ((resolutionFailures & kNoCostCentre) != 0) add(noCostCentre_, 1);
}

// Each count is loaded separately, so counts written meanwhile may mix earlier and later values.
RunCounts RunSummary::counts() const {
  constexpr auto relaxed = std::memory_order_relaxed;
  return RunCounts{read_.load(relaxed),         stored_.load(relaxed),
                   failed_.load(relaxed),       noPersonnelNumber_.load(relaxed),
                   noSchema_.load(relaxed),     schemaNotSwitched_.load(relaxed),
                   noCostCentre_.load(relaxed), reconnects_.load(relaxed)};
}

void RunSummary::print(RunResult result) const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  char line[kRunSummaryCapacity];
  const std::size_t length = formatRunSummary(result, counts(), elapsed.count(), line);
  standardErrorWrite(line, length);
}
