#include "tools/account_sessions.h"

namespace {

void printAdvice(std::FILE* err) {
  std::fprintf(err,
               "zarnik-check: nothing was written. Wait until the stopped run's session is gone, then run "
               "this again; if none of these sessions is a stopped run of this file, run it with %s\n",
               kIgnoreOtherSessions);
}

}  // namespace

// The list is read before the first lookup, which starts the transaction
// whose snapshot every answer of the check comes from: a session that is gone
// by then has finished its commit or rolled it back.
bool accountHasNoOtherSession(Session& session, std::FILE* err, bool goingOn) {
  const char* prefix = goingOn ? "zarnik-check: warning: " : "zarnik-check: ";
  QueryCursor sessions(
      "SELECT ID, COMMAND, TIME, STATE FROM information_schema.PROCESSLIST "
      "WHERE ID <> CONNECTION_ID() AND USER = SUBSTRING_INDEX(USER(), '@', 1) ORDER BY ID");
  if (session.execute(sessions) != 0) {
    const DbLastError& failure = session.lastError();
    std::fprintf(err, "%sthe sessions of this account cannot be listed (%u): %s\n", prefix,
                 failure.errorNumber, failure.errorText);
    if (!goingOn) printAdvice(err);
    return false;
  }
  bool none = true;
  DbRow row = nullptr;
  while (session.fetchRow(sessions, row) == 0) {
    if (none) {
      std::fprintf(err,
                   "%sother sessions of this account are connected; a stopped run among them may still be "
                   "committing%s\n",
                   prefix, goingOn ? " (going on: --ignore-other-sessions)" : ":");
      none = false;
    }
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    std::fprintf(err, "%ssession %s: %s, %s s", prefix, text(row[0]), text(row[1]), text(row[2]));
    if (row[3] != nullptr && row[3][0] != '\0') std::fprintf(err, ", %s", row[3]);
    std::fputc('\n', err);
  }
  session.freeResult(sessions);
  if (!none && !goingOn) printAdvice(err);
  return none;
}
