// A TCP forwarder between the program and a server, for losing the
// connection at a chosen statement rather than at a moment the test races
// for. The program connects to the forwarder's loopback port (host
// 127.0.0.1, MYSQL_TCP_PORT); each connection it makes is passed on to the
// server's port, a new one to the server for each, so that a program that
// connects again comes through the forwarder again.
//
// The forwarder reads the MySQL protocol's packets in both directions (3
// bytes of length, 1 of sequence number, the payload; no TLS, no
// compression). A statement is a COM_QUERY packet that starts a command
// (sequence number 0): byte 0x03, then its text; or the execution of a
// prepared statement (COM_STMT_EXECUTE, COM_STMT_BULK_EXECUTE), whose text
// is that of the statement last prepared on its connection. The test arms the
// forwarder for one statement, by how its text begins and which occurrence
// it is, and says what happens there:
//   kCutBefore      the connection is closed instead of passing it on;
//   kCutAfterAnswer it is passed on, and the connection is closed as the
//                   server's answer comes, before the answer is passed on:
//                   the server has done it, the program never learns so;
//   kHoldBefore     nothing more passes until the test cuts or releases;
//   kHoldAnswer     it is passed on, and its answer held until the test cuts
//                   (the answer never arrives) or releases.
// A held connection lets the test act at that moment: kill the server and
// start it again, hold up the server's commits, look at its sessions.
//
// A connection cut, or ended by the program, is closed on the program's
// side only: the server's side stays open, unread, until the forwarder
// goes, as a broken network leaves it. The server's session lives on, idle
// or in the statement it was given, as it does behind a failed proxy. A
// connection the server ends is ended on both sides.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PacketForwarder {
 public:
  enum class Action { kCutBefore, kCutAfterAnswer, kHoldBefore, kHoldAnswer };

  // Listens on a free loopback port and forwards to 127.0.0.1:serverPort.
  explicit PacketForwarder(int serverPort);
  // Closes every connection and stops.
  ~PacketForwarder();
  PacketForwarder(const PacketForwarder&) = delete;
  PacketForwarder& operator=(const PacketForwarder&) = delete;

  int port() const { return port_; }

  // Arms the forwarder for the occurrence-th statement from now (1 for the
  // next) whose text begins with prefix, on whichever connection; an empty
  // prefix matches every statement. One statement at a time: arming again
  // replaces what was armed and not met.
  void arm(const std::string& prefix, int occurrence, Action action);
  // Waits until the armed statement has been met and its action taken (for
  // a hold: until it is held); false when the timeout passes first.
  bool waitUntilMet(std::chrono::seconds timeout = std::chrono::seconds(120));
  // The held connection: closed, or passed on as if never held.
  void cut();
  void release();
  // Closes the program's side of every connection open now.
  void cutAll();
  // Closes the server's sides that cuts and ends have left open.
  void closeLeftOpen();

  // From now on every statement whose text begins with prefix is passed on
  // as the statement replacement instead, on every connection: a server
  // that answers a statement as MariaDB cannot be made to, e.g. the schema
  // switch with a row.
  void rewrite(const std::string& prefix, const std::string& replacement);

  // The statements passed on (or met) since the forwarder started.
  int statementsSeen() const;

 private:
  struct Link;
  enum class Armed { kNone, kWaiting, kMet };
  enum class Decision { kNone, kCut, kRelease };

  void acceptLoop();
  void forward(std::shared_ptr<Link> link);
  // Whether the client's packet is the armed statement; counts statements.
  bool meets(const std::string& packet, Link& link);
  // The client's packet as the server gets it: rewritten or as it is.
  std::string passedOn(const std::string& packet) const;
  // Marks the armed statement met; for a hold, waits for the test's word.
  Decision reachArmed(bool hold);
  // Closes the program's side of link and keeps the server's open.
  void leaveServerSideOpen(Link& link);

  int serverPort_;
  int listenFd_ = -1;
  int port_ = 0;
  int wakeFds_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> workers_;
  std::vector<int> leftOpen_;  // the server's sides of connections cut or ended
  std::string prefix_;
  int remaining_ = 0;
  Action action_ = Action::kCutBefore;
  Armed armed_ = Armed::kNone;
  Decision decision_ = Decision::kNone;
  int statements_ = 0;
  std::string rewrittenPrefix_;  // empty: nothing is rewritten
  std::string replacement_;
};
