#include "session/lost_session.h"

#include <string>
#include <string_view>
#include <thread>

#include "session/session.h"
#include "session/statement_buffer.h"

namespace {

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

}  // namespace

LostSession::Identity LostSession::askIdentity() {
  Identity identity;
  for (const char* query : kIdentityQueries) {
    QueryCursor cursor(query);
    if (session_.execute(cursor) != 0) {
      if (session_.connectionLost()) break;
      continue;
    }
    DbRow row = nullptr;
    // The id goes into statements as it stands: digits only.
    if (session_.fetchRow(cursor, row) == 0 && row[0] != nullptr && row[1] != nullptr && row[0][0] != '\0' &&
        std::string_view(row[0]).find_first_not_of("0123456789") == std::string_view::npos) {
      identity = {true, row[0], row[1]};
    }
    session_.freeResult(cursor);
    break;
  }
  return identity;
}

// Ends the session id of this server and waits until it has left the
// process list. The process list is the server's own, read anew by every
// query: a short poll sees the session go at once.
LostSession::Ended LostSession::endSession(const std::string& id,
                                           std::chrono::steady_clock::time_point deadline) {
  char text[100];
  formatStatement(session_, text, sizeof text, "KILL CONNECTION %s", id.c_str());
  QueryCursor kill(text);
  // An unknown id (1094): it has gone already.
  session_.execute(kill);
  formatStatement(session_, text, sizeof text, "SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = %s",
                  id.c_str());
  for (;;) {
    if (session_.connectionLost()) return Ended::kLost;
    QueryCursor present(text);
    if (session_.execute(present) == 0) {
      DbRow row = nullptr;
      const bool there = session_.fetchRow(present, row) == 0;
      session_.freeResult(present);
      if (!there) return Ended::kYes;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Ended::kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void LostSession::noteSession() { current_ = askIdentity(); }

DbReconnectResult LostSession::reconnect(std::chrono::steady_clock::time_point deadline) {
  if (!reconnecting_) {
    lost_ = current_;
    current_ = Identity{};
    reconnecting_ = true;
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  const unsigned int waitSeconds = left.count() > 1 ? static_cast<unsigned int>(left.count()) : 1;
  if (session_.reopen(waitSeconds) != 0) return DbReconnectResult::kFailed;
  current_ = askIdentity();
  if (session_.connectionLost()) return DbReconnectResult::kFailed;
  if (lost_.known && current_.known && lost_.instance == current_.instance) {
    switch (endSession(lost_.id, deadline)) {
      case Ended::kLost:
        return DbReconnectResult::kFailed;
      case Ended::kTimedOut:
        return DbReconnectResult::kTimedOut;
      case Ended::kYes:
        break;
    }
  }
  reconnecting_ = false;
  return DbReconnectResult::kDone;
}
