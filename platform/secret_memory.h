// Wiping secrets from memory once they are no longer needed.
#pragma once

#include <cstddef>

// Overwrites size bytes at bytes with zeros in a way the compiler cannot
// leave out as a dead store.
void wipeSecret(void* bytes, std::size_t size);
