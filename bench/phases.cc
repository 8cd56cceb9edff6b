// zarnik_bench_phases: reads what zarnik prints, as it prints it, and tells
// when its insert phase began and ended. zarnik writes its console output
// through before every statement it sends, so the sorted list reaches this
// reader just before the first insert goes out, and "zarnik: Ende." just
// before the final COMMIT. The insert phase is the time between the two
// (the parameter file, written between the last insert and "Ende", is in
// it; it takes well under a percent of it).
//
//   zarnik ... | zarnik_bench_phases --bookings N
//
// Prints insert_s=<seconds>, or nothing when the markers did not come.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kListHead = "Sortierte Liste:\n";
constexpr std::string_view kEnd = "zarnik: Ende.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--bookings") != 0) {
    std::fputs("usage: zarnik_bench_phases --bookings N < zarnik's output\n", stderr);
    return 2;
  }
  long linesLeft = std::strtol(argv[2], nullptr, 10);
  enum { kBeforeList, kInList, kAfterList, kDone } state = kBeforeList;
  Clock::time_point listEnd{}, end{};
  // The last bytes of the previous read, for a marker cut between reads.
  std::string carry;
  static char buffer[1 << 20];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    const Clock::time_point now = Clock::now();
    std::string_view data(buffer, static_cast<std::size_t>(got));
    if (state == kBeforeList) {
      const std::string joined = carry + std::string(data.substr(0, kListHead.size()));
      std::size_t at = joined.find(kListHead);
      if (at != std::string::npos) {
        data.remove_prefix(at + kListHead.size() - carry.size());
        state = kInList;
      } else if ((at = data.find(kListHead)) != std::string_view::npos) {
        data.remove_prefix(at + kListHead.size());
        state = kInList;
      }
    }
    if (state == kInList) {
      for (const char c : data) {
        if (c == '\n' && --linesLeft == 0) break;
      }
      if (linesLeft <= 0) {
        listEnd = now;
        state = kAfterList;
        data = {};  // "Ende" comes in a later write
      }
    }
    if (state == kAfterList) {
      const std::string joined = carry + std::string(data);
      if (joined.find(kEnd) != std::string::npos) {
        end = now;
        state = kDone;
      }
    }
    const std::size_t keep = std::min<std::size_t>(32, static_cast<std::size_t>(got));
    carry.assign(buffer + got - keep, keep);
  }
  if (state == kDone) {
    std::printf("insert_s=%.6f\n", std::chrono::duration<double>(end - listEnd).count());
  }
  return 0;
}
