/*
 * Implements the parts of Session that rest only on execute and lastError, and the cursor's
 * cleanup, so every implementation shares them.
 */
#include "session/session.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kUnknownSystemVariable = 1193;

}  // namespace

// Frees through the owning session only while a result is held. This is why a cursor must not
// outlive that session.
QueryCursor::~QueryCursor() {
  if (resultHandle != nullptr && resultOwner != nullptr) resultOwner->freeResult(*this);
}

int Session::commit() {
  QueryCursor commit("COMMIT");
  // Maps 0 to 1 and any failure to 0; the failure itself stays in lastError.
  return execute(commit) == 0 ? 1 : 0;
}

int Session::getLastError(uint32_t& errorNumber, char* text, std::size_t textSize) const {
  const DbLastError& last = lastError();
  errorNumber = last.errorNumber;
  if (textSize > 0) {
    const std::size_t length =
        last.errorNumber == 0 ? 0 : std::min(std::strlen(last.errorText), textSize - 1);
    std::memcpy(text, last.errorText, length);
    text[length] = '\0';
  }
  return 0;
}

int Session::setCausalReads(bool on) {
  // Server error 1193, an unknown system variable, counts as success.
  QueryCursor setting(on ? "SET SESSION wsrep_sync_wait = 1" : "SET SESSION wsrep_sync_wait = DEFAULT");
  const int result = execute(setting);
  // A server without Galera's variables (MySQL) reads what it has committed
  // anyway.
  return result == kUnknownSystemVariable ? 0 : result;
}
