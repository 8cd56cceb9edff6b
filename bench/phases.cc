// zarnik_bench_phases: reads what zarnik prints, as it prints it, and tells
// how long its insert phase took. zarnik writes its console output through
// before every statement it sends, so the sorted list reaches this reader
// just before the first insert goes out. The phase ends when zarnik has
// ended (its output ends): the inserts, the parameter file (well under a
// percent of it) and the final COMMIT, as the floor of bench/run ends with
// its COMMIT.
//
//   zarnik ... | zarnik_bench_phases --bookings N
//
// Prints insert_s=<seconds>, or nothing when the sorted list did not come.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--bookings") != 0) {
    std::fputs("usage: zarnik_bench_phases --bookings N < zarnik's output\n", stderr);
    return 2;
  }
  long linesLeft = std::strtol(argv[2], nullptr, 10);
  enum { kBeforeList, kInList, kAfterList } state = kBeforeList;
  Clock::time_point listEnd{};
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
      }
    }
    const std::size_t keep = std::min<std::size_t>(32, static_cast<std::size_t>(got));
    carry.assign(buffer + got - keep, keep);
  }
  // The output ends when zarnik does.
  const Clock::time_point end = Clock::now();
  if (state == kAfterList) {
    std::printf("insert_s=%.6f\n", std::chrono::duration<double>(end - listEnd).count());
  }
  return 0;
}
