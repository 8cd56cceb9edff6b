// What a run does when its connection to the server is lost after it has
// connected: it makes the session again, on the same configured server in
// the same way, and tells the console. What to read back and send again is
// the caller's (import/insert_pass.h, import/booking_resolution.h).
//
// The console shows two lines per loss:
//   Verbindung zum Server verloren (N), wird wieder aufgebaut
//   Verbindung wieder aufgebaut: S Buchungen gespeichert, R werden erneut gesendet
// N the error number that showed the loss; S the bookings of the open
// transaction that its COMMIT stored after all, R those sent again. When the
// time limit passes first, or reconnecting is off, instead of both:
//   Verbindung zum Server verloren (N), nach T s aufgegeben: K Buchungen nicht gespeichert
// and the run ends.
//
// A run shows the lines of its first kLossesShown losses. At the next loss
// it says once that further losses are not shown one by one:
//   Weitere Verbindungsverluste werden nicht einzeln angezeigt
// and from then on only the line of giving up; the summary on standard
// error counts every session made again. However often a server drops the
// connection, the console gets at most 20 lines about it.
//
// Attempts follow each other at once, then after half a second, doubling
// up to about 8 s, with some randomness. The time limit is the
// reconnect-timeout of the program's option group [zarnik]
// (config/client_options.h), 120 s unless set; 0 turns reconnecting off.
#pragma once

#include <chrono>
#include <cstdint>

#include "import/retry_pause.h"
#include "import/run_summary.h"
#include "session/lost_session.h"
#include "session/session.h"

class ConnectionRecovery {
 public:
  static constexpr int kLossesShown = 9;

  // One per run: it borrows the run's session, which must outlive it, and
  // owns what is known of the lost session on the server. summary, when
  // given, counts the sessions made again; it must outlive the recovery.
  ConnectionRecovery(Session& session, unsigned int timeoutSeconds, RunSummary* summary = nullptr)
      : session_(session), lostSession_(session), timeout_(timeoutSeconds), summary_(summary) {}

  bool enabled() const { return timeout_ > 0; }

  // After the session was found lost (Session::connectionLostBy): prints
  // the first line and makes the session again, ending the lost one where
  // that is needed (session/lost_session.h). True when the session is open
  // again; false, with nothing more printed, when the time limit has passed
  // or reconnecting is off. The limit runs from the loss; a loss that
  // continues an earlier one (it strikes where that one struck, with no
  // progress between) has what is left of the earlier limit, so that a
  // connection lost over and over at one place cannot hold the run forever.
  //
  // writesRefusedBy, when not 0, is the error with which a server that
  // holds took no writes (session/server_error.h, kWritesRefused): the
  // session is made again all the same (behind a proxy the next one may
  // reach another server), and only a session on a server that takes writes
  // (@@GLOBAL.read_only 0) counts as made again. The lines name that error.
  bool reconnect(bool continuesEarlierLoss, uint32_t writesRefusedBy = 0);

  // After the first statement sent on a session made again lost the
  // connection again: the server drops that statement, the network is not
  // at fault, and trying it again the same way would go on until the time
  // limit. Gives up without trying; reportGivenUp then names the seconds
  // since the loss began.
  void lostAgainAtOnce();

  // The second line, once the caller knows what the lost transaction left.
  void reportRestored(int stored, int sentAgain);
  // The line of giving up.
  void reportGivenUp(int notStored) const;

 private:
  bool takesWrites();
  // Whether the lines of the current loss go to the console.
  bool shown() const { return losses_ <= kLossesShown; }

  Session& session_;
  LostSession lostSession_;
  RetryRandom random_;
  unsigned int timeout_;
  RunSummary* summary_;
  uint32_t lostBy_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  unsigned int givenUpAfter_ = 0;  // seconds, for the line of giving up
  int losses_ = 0;                 // since the run started
};
