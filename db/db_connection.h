// The client connection under the one database session: where the server
// is, how the connection is secured, opening and closing it.
//
// The session (db_session.h) is the only user; it records failures and runs
// every statement. This file owns what the client option files give a
// connection (port, socket, connect time-out and TLS) and the rule that a
// connection for which TLS was asked never goes on in clear.
#pragma once

struct st_mysql;

// Why a connection could not be opened: the client library's error number
// and text, the text readable until the next attempt.
struct DbConnectFailure {
  unsigned int errorNumber = 0;
  const char* errorText = "";
};

// Opens the connection to database on host as user with password, in
// characterSet, with the settings of the client option files
// (config/client_options.h, groups [client], [client-server],
// [client-mariadb] and [zarnik]). MYSQL_UNIX_PORT and MYSQL_TCP_PORT win
// over the files' socket and port. When the files ask for TLS, a connection
// without it is refused with CR_SSL_CONNECTION_ERROR (2026). Returns 0, or
// the error number with failure filled in.
int dbOpenConnection(const char* user, const char* password, const char* host, const char* database,
                     const char* characterSet, DbConnectFailure& failure);

// The open connection, or nullptr when none is open.
st_mysql* dbConnectionHandle();

// What the open connection is, for telling an operator: the server's version
// text, and the TLS cipher or nullptr for a connection in clear. Both nullptr
// (the version too) when no connection is open.
const char* dbServerVersion();
const char* dbConnectionCipher();

// Closes the connection: the server sees the client leave and rolls back
// what was not committed. Harmless when none is open.
void dbCloseConnection();
