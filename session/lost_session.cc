#include "session/lost_session.h"

#include <string>
#include <string_view>
#include <thread>

#include "session/server_session.h"
#include "session/statement_buffer.h"

namespace {

struct SessionIdentity {
  bool known = false;
  std::string id;        // CONNECTION_ID() on its server
  std::string instance;  // host, port, data folder and start time of the server
};

SessionIdentity current;
SessionIdentity lost;
bool reconnecting = false;  // lost holds the session of the loss being dealt with

// The server's start time is the whole seconds of the statement's start
// less the whole seconds it has been up, both of one statement: exact, and
// different after every restart but one within the same second.
constexpr const char* kIdentityQueries[] = {
    "SELECT CONNECTION_ID(), CONCAT_WS('|', @@hostname, @@port, @@datadir, UNIX_TIMESTAMP() - "
    "VARIABLE_VALUE) "
    "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME'",
    // MySQL 8 shows the status in the performance schema only.
    "SELECT CONNECTION_ID(), CONCAT_WS('|', @@hostname, @@port, @@datadir, UNIX_TIMESTAMP() - "
    "VARIABLE_VALUE) "
    "FROM performance_schema.global_status WHERE VARIABLE_NAME = 'Uptime'",
};

SessionIdentity askIdentity() {
  SessionIdentity identity;
  for (const char* query : kIdentityQueries) {
    QueryCursor cursor(query);
    if (dbExecute(cursor) != 0) {
      if (dbConnectionLost()) break;
      continue;
    }
    DbRow row = nullptr;
    // The id goes into statements as it stands: digits only.
    if (dbFetchRow(cursor, row) == 0 && row[0] != nullptr && row[1] != nullptr && row[0][0] != '\0' &&
        std::string_view(row[0]).find_first_not_of("0123456789") == std::string_view::npos) {
      identity = {true, row[0], row[1]};
    }
    dbFreeResult(cursor);
    break;
  }
  return identity;
}

enum class Ended { kYes, kLost, kTimedOut };

// Ends the session id of this server and waits until it has left the
// process list. The process list is the server's own, read anew by every
// query: a short poll sees the session go at once.
Ended endSession(const std::string& id, std::chrono::steady_clock::time_point deadline) {
  char text[100];
  formatStatement(text, sizeof text, "KILL CONNECTION %s", id.c_str());
  QueryCursor kill(text);
  // An unknown id (1094): it has gone already.
  dbExecute(kill);
  formatStatement(text, sizeof text, "SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = %s",
                  id.c_str());
  for (;;) {
    if (dbConnectionLost()) return Ended::kLost;
    QueryCursor present(text);
    if (dbExecute(present) == 0) {
      DbRow row = nullptr;
      const bool there = dbFetchRow(present, row) == 0;
      dbFreeResult(present);
      if (!there) return Ended::kYes;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Ended::kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

void dbNoteSession() { current = askIdentity(); }

DbReconnectResult dbReconnect(std::chrono::steady_clock::time_point deadline) {
  if (!reconnecting) {
    lost = current;
    current = SessionIdentity{};
    reconnecting = true;
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  const unsigned int waitSeconds = left.count() > 1 ? static_cast<unsigned int>(left.count()) : 1;
  if (dbReopenSession(waitSeconds) != 0) return DbReconnectResult::kFailed;
  current = askIdentity();
  if (dbConnectionLost()) return DbReconnectResult::kFailed;
  if (lost.known && current.known && lost.instance == current.instance) {
    switch (endSession(lost.id, deadline)) {
      case Ended::kLost:
        return DbReconnectResult::kFailed;
      case Ended::kTimedOut:
        return DbReconnectResult::kTimedOut;
      case Ended::kYes:
        break;
    }
  }
  reconnecting = false;
  return DbReconnectResult::kDone;
}
