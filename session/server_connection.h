// The client connection under the one database session: where the server
// is, how the connection is secured, opening it, making it again after it
// was lost, and closing it.
//
// The session (session/server_session.h) is the only user; it records failures and runs
// every statement. This file owns what the client option files give a
// connection (port, socket, connect time-out and TLS) and the rule that a
// connection for which TLS was asked never goes on in clear.
//
// The connection values and the option files' settings of the last open are
// kept until the connection is closed, so that a lost connection can be made
// again exactly as before; the password among them is wiped on close.
#pragma once

#include "common/fixed_text.h"
#include "config/client_options.h"

struct st_mysql;

// Why a connection could not be opened: the client library's error number
// and text, the text readable until the next open, reopen or close.
struct DbConnectFailure {
  unsigned int errorNumber = 0;
  const char* errorText = "";
};

// What the configuration file gives a connection. A value of at most 200
// hexadecimal digits deciphers to at most 100 bytes: each fits.
struct DbConnectionValues {
  FixedText<200> host;
  FixedText<200> database;
  FixedText<200> user;
  FixedText<200> password;
};

// The connection of one ServerSession, its only owner and user. It owns the
// client library's connection object from the first open until close or
// its end, and a copy of the values and option-file settings of the last
// open until close (the password among them, wiped then).
class ServerConnection {
 public:
  ServerConnection() = default;
  ~ServerConnection() { close(); }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Opens the connection to values.database on values.host as values.user,
  // in characterSet (a text that must outlive the connection), with the
  // settings of the client option files (config/client_options.h, groups
  // [client], [client-server], [client-mariadb] and [zarnik]).
  // MYSQL_UNIX_PORT and MYSQL_TCP_PORT win over the files' socket and port.
  // When the files ask for TLS, a connection without it is refused with
  // CR_SSL_CONNECTION_ERROR (2026). Returns 0, or the error number with
  // failure filled in.
  int open(const DbConnectionValues& values, const char* characterSet, DbConnectFailure& failure);

  // Closes what is left of the connection and opens it again with the
  // values, character set and option-file settings of the last open: the
  // same server, the same way. Where the files set no connect-timeout,
  // waitSeconds bounds the wait for the server instead of the library's
  // default. Returns as open.
  int reopen(unsigned int waitSeconds, DbConnectFailure& failure);

  // The option files' settings that the last open took; none before.
  const ClientOptions& options() const { return keptOptions_; }

  // The open connection, or nullptr when none is open. Valid until the next
  // open, reopen or close.
  st_mysql* handle() const { return open_ ? connection_ : nullptr; }

  // What the open connection is, for telling an operator: the server's
  // version text, and the TLS cipher or nullptr for a connection in clear.
  // Both nullptr (the version too) when no connection is open; the texts
  // live as long as the connection.
  const char* serverVersion() const;
  const char* cipher() const;

  // Closes the connection: the server sees the client leave and rolls back
  // what was not committed. The kept values are wiped. Harmless when none is
  // open.
  void close();

 private:
  int openKept(unsigned int waitSeconds, DbConnectFailure& failure);
  void applyClientOptions(unsigned int waitSeconds);
  int fail(DbConnectFailure& failure);
  int refuseClearConnection(DbConnectFailure& failure);

  st_mysql* connection_ = nullptr;  // from mysql_init until mysql_close
  bool open_ = false;
  // What the last open was made with, for making it again.
  DbConnectionValues keptValues_;
  const char* keptCharacterSet_ = "";
  ClientOptions keptOptions_;
};
