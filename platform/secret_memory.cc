/*
 * Zeroes secret memory with SecureZeroMemory on Windows and explicit_bzero elsewhere.
 */
#include "platform/secret_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>
#endif

void wipeSecret(void* bytes, std::size_t size) {
#ifdef _WIN32
  SecureZeroMemory(bytes, size);
#else
  explicit_bzero(bytes, size);
#endif
}
