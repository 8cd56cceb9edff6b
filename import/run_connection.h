// The run's database session, opened with the connection values of the
// product's configuration file.
#pragma once

#include <cstdio>

#include "session/server_session.h"

// Reads the values of the keys NET8 (host), SCHEMA (the database, stored
// with one extra last character that is dropped), LOGIN (user) and PASS
// (password) from the configuration file at configPath and opens session
// with them (ServerSession::connect). On failure it prints
// "Konfigurationswert zu lang: KEY\n" or "dbConnect_Error: N\n" and answers
// false; with explanation given, a failed connection is also explained
// there for the operator, in two lines that begin with program's name
// (import/connect_failure.h, and how to try it again with zarnik-config).
// The deciphered values live here only for the call; the session keeps them
// for making a lost connection again, until it is closed
// (session/server_connection.h).
bool connectWithConfiguration(ServerSession& session, const char* configPath, std::FILE* explanation = nullptr,
                              const char* program = "zarnik");
