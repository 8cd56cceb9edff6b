#include "platform/console.h"

#include <cstdarg>

namespace {

FILE* redirected = nullptr;

// The device that discards what is written to it.
#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

}  // namespace

FILE* consoleStream() { return redirected != nullptr ? redirected : stdout; }

void consoleSetStream(FILE* stream) { redirected = stream; }

FILE* consoleDiscardStream() {
  static FILE* const discard = std::fopen(kNullDevice, "w");
  return discard;
}

void consolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(consoleStream(), format, args);
  va_end(args);
}

void consoleWrite(std::string_view text) { std::fwrite(text.data(), 1, text.size(), consoleStream()); }

void consoleFlush() { std::fflush(consoleStream()); }
