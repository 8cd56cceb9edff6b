/*
 * Detects that a child process is asleep in openat by reading its /proc syscall and stat entries.
 * It also opens a FIFO to release such a writer and collect everything it writes.
 */
#include "tests/support/blocked_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/bounded_poll.h"

bool waitUntilBlockedInOpen(pid_t pid, std::chrono::seconds timeout) {
  const std::string proc = "/proc/" + std::to_string(pid);
  int looks = 0;
  return pollUntil(
      [&] {
        std::ifstream syscall(proc + "/syscall");
        std::ifstream stat(proc + "/stat");
        int number = -1;
        std::string ownPid, command, state;
        const bool blocked = syscall >> number && number == 257 &&  // openat
                             stat >> ownPid >> command >> state && state == "S";
        // Any look that is not blocked resets the count, so success needs five looks in a row: at
        // the 50 ms interval that spans about 200 ms.
        looks = blocked ? looks + 1 : 0;
        return looks == 5;
      },
      timeout, std::chrono::milliseconds(50));
}

std::string drainFifo(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::string bytes;
  char buffer[4096];
  // The loop ends when the writer closes (read gives 0) or on a read error. A failed open gives an
  // empty string.
  for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  if (fd >= 0) close(fd);
  return bytes;
}
