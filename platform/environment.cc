/*
 * Looks up environment variables, treating a set but empty value as unset.
 */
#include "platform/environment.h"

#include <cstdlib>

const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}
