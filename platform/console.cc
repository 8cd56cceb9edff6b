#include "platform/console.h"

#include <charconv>
#include <cstdarg>
#include <cstring>

namespace {

// Process-wide, as the console itself is (docs/design.md lists every such
// object): the stream the console writes to instead of standard output.
FILE* redirected = nullptr;

// Writes format with args into out for the conversions the program's
// messages use, %s, %d, %i and %%; false for any other conversion, a null
// text, or more than size bytes. The C library's printf reads the format
// anew for each message at several times the cost, and a large run prints
// a few lines per booking.
bool formatPlainly(char* out, std::size_t size, std::size_t& length, const char* format, va_list args) {
  std::size_t used = 0;
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%' || at[1] == '%') {
      if (used == size) return false;
      out[used++] = *at;
      if (*at == '%') ++at;
      continue;
    }
    ++at;
    if (*at == 's') {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) return false;
      const std::size_t textLength = std::strlen(text);
      if (textLength > size - used) return false;
      std::memcpy(out + used, text, textLength);
      used += textLength;
    } else if (*at == 'd' || *at == 'i') {
      const auto [end, error] = std::to_chars(out + used, out + size, va_arg(args, int));
      if (error != std::errc()) return false;
      used = static_cast<std::size_t>(end - out);
    } else {
      return false;
    }
  }
  length = used;
  return true;
}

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
  va_list again;
  va_copy(again, args);
  char text[1024];
  std::size_t length = 0;
  // Anything the plain way does not take, vfprintf writes: the same bytes.
  if (formatPlainly(text, sizeof text, length, format, args)) {
    std::fwrite(text, 1, length, consoleStream());
  } else {
    std::vfprintf(consoleStream(), format, again);
  }
  va_end(again);
  va_end(args);
}

void consoleWrite(std::string_view text) { std::fwrite(text.data(), 1, text.size(), consoleStream()); }

void consoleFlush() { std::fflush(consoleStream()); }
