#include "platform/terminal.h"

#include <io.h>

bool standardErrorIsTerminal() { return _isatty(2) != 0; }

bool standardOutputIsTerminal() { return _isatty(1) != 0; }

void standardErrorWrite(const char* bytes, std::size_t size) {
  while (size > 0) {
    const unsigned int chunk = size > 65536 ? 65536u : static_cast<unsigned int>(size);
    const int written = _write(2, bytes, chunk);
    if (written <= 0) break;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}
