#include "tests/support/blocked_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

bool waitUntilBlockedInOpen(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string proc = "/proc/" + std::to_string(pid);
  int looks = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream syscall(proc + "/syscall");
    std::ifstream stat(proc + "/stat");
    int number = -1;
    std::string ownPid, command, state;
    const bool blocked = syscall >> number && number == 257 &&  // openat
                         stat >> ownPid >> command >> state && state == "S";
    looks = blocked ? looks + 1 : 0;
    if (looks == 5) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string drainFifo(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  if (fd >= 0) close(fd);
  return bytes;
}
