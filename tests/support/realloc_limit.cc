// The C library's realloc with a limit, for loading into a program with
// LD_PRELOAD: every request for more than ZARNIK_REALLOC_LIMIT bytes is
// refused, so that a test can make the program's booking array run out of
// memory at a size of its choosing.
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_realloc(void* block, std::size_t size);

extern "C" void* realloc(void* block, std::size_t size) {
  static const std::size_t limit = [] {
    const char* text = std::getenv("ZARNIK_REALLOC_LIMIT");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
  }();
  if (limit != 0 && size > limit) return nullptr;
  return __libc_realloc(block, size);
}
