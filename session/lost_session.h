// Making the session again after its connection was lost, and ending what
// the lost connection left on the server.
//
// A connection can break between client and server (a cut network, a
// proxy) while the server keeps the session: it may still be running a
// COMMIT that then completes, or hold the locks and rows of its open
// transaction. Whoever reads the rows to find out what the lost connection
// committed must first make sure that session has ended. A new session that
// reaches the same server instance ends it (an account may KILL its own
// sessions; a COMMIT under way then completes or rolls back) and waits until
// its id has left the server's process list. Session ids start again with
// every server start and are counted per node of a cluster, so the instance
// is told apart by the server's host, port, data folder and start time, and
// no id is ever looked for on another instance: there the session is gone
// with its server, or lives on a server this client cannot reach.
#pragma once

#include <chrono>
#include <string>

#include "session/session.h"

enum class DbReconnectResult {
  kDone,      // the session is open again, and the lost one ended
  kFailed,    // no new session: the server cannot be reached, or the new one was lost too
  kTimedOut,  // a new session, but the lost one did not end by the deadline
};

// The session on the server that a loss left behind: its id and its server
// instance, as the session told them (Session::identity), looked for after
// it was lost. One per run, made with the run's session, which it borrows
// for its whole life.
class LostSession {
 public:
  explicit LostSession(Session& session) : session_(session) {}

  // One attempt at making the session again after a loss (Session::reopen),
  // then ending the lost session where the new one reached the same server
  // instance. The lost session is the one the session told of at the first
  // attempt since the loss, whichever attempt succeeds: a reopen forgets
  // it. An instance the server does not tell counts as unknown, and no
  // session is ever ended on an unknown instance. Waits for nothing beyond
  // deadline.
  DbReconnectResult reconnect(std::chrono::steady_clock::time_point deadline);

 private:
  enum class Ended { kYes, kLost, kTimedOut };

  Ended endSession(const std::string& id, std::chrono::steady_clock::time_point deadline);

  Session& session_;
  SessionIdentity lost_;
  bool reconnecting_ = false;  // lost_ holds the session of the loss being dealt with
};
