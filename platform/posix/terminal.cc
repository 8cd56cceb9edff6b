#include "platform/terminal.h"

#include <errno.h>
#include <unistd.h>

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void standardErrorWrite(const char* bytes, std::size_t size) {
  // errno is the interrupted code's: a signal handler must leave it as found.
  const int savedErrno = errno;
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  errno = savedErrno;
}
