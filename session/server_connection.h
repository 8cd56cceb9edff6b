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
// and text, the text readable until the next attempt.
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

// Opens the connection to values.database on values.host as values.user,
// in characterSet, with the settings of the client option files
// (config/client_options.h, groups [client], [client-server],
// [client-mariadb] and [zarnik]). MYSQL_UNIX_PORT and MYSQL_TCP_PORT win
// over the files' socket and port. When the files ask for TLS, a connection
// without it is refused with CR_SSL_CONNECTION_ERROR (2026). Returns 0, or
// the error number with failure filled in.
int dbOpenConnection(const DbConnectionValues& values, const char* characterSet, DbConnectFailure& failure);

// Closes what is left of the connection and opens it again with the values,
// character set and option-file settings of the last dbOpenConnection: the
// same server, the same way. Where the files set no connect-timeout,
// waitSeconds bounds the wait for the server instead of the library's
// default. Returns as dbOpenConnection.
int dbReopenConnection(unsigned int waitSeconds, DbConnectFailure& failure);

// The option files' settings that the last dbOpenConnection took; none
// before.
const ClientOptions& dbConnectionOptions();

// The open connection, or nullptr when none is open.
st_mysql* dbConnectionHandle();

// What the open connection is, for telling an operator: the server's version
// text, and the TLS cipher or nullptr for a connection in clear. Both nullptr
// (the version too) when no connection is open.
const char* dbServerVersion();
const char* dbConnectionCipher();

// Closes the connection: the server sees the client leave and rolls back
// what was not committed. The kept values are wiped. Harmless when none is
// open.
void dbCloseConnection();
