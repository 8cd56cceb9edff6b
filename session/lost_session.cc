#include "session/lost_session.h"

#include <string>
#include <string_view>
#include <thread>

#include "session/session.h"
#include "session/statement_buffer.h"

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

DbReconnectResult LostSession::reconnect(std::chrono::steady_clock::time_point deadline) {
  if (!reconnecting_) {
    lost_ = session_.identity();
    reconnecting_ = true;
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  const unsigned int waitSeconds = left.count() > 1 ? static_cast<unsigned int>(left.count()) : 1;
  if (session_.reopen(waitSeconds) != 0) return DbReconnectResult::kFailed;
  if (session_.connectionLost()) return DbReconnectResult::kFailed;
  const SessionIdentity& current = session_.identity();
  if (lost_.known && current.known && lost_.instance == current.instance) {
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
