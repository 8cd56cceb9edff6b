#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

bool standardErrorIsTerminal() {
  if (_isatty(2) == 0) return false;
  // A console draws the line-editing sequences of the progress line only
  // when told to (Windows 10 on); one that cannot is no terminal here.
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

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
