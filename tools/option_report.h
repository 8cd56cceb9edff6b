// What a run takes from the client option files, as zarnik-config show
// reports it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "config/client_options.h"

// Where the option files and the variables that win over them come from.
struct ClientOptionSources {
  std::vector<std::string> paths;  // the files in reading order
  std::string unixPort;            // MYSQL_UNIX_PORT, empty when not set
  std::string tcpPort;             // MYSQL_TCP_PORT, empty when not set
};

// The platform's files and this process's environment.
ClientOptionSources currentClientOptionSources();

// Prints the files read, whether TLS is asked for, with which CA, whether
// the server certificate will be verified, the socket, port and time-out
// that a run takes, how long it tries to make a lost connection again, the
// settings a run does not take, and last the TLS warnings ("warning: ...").
// A password is named, never shown.
void reportClientOptions(const ClientOptionSources& sources, std::FILE* out);

// TLS settings that cannot work as they stand, one text each: a CA file,
// certificate or key named that this process cannot read, a CA folder that
// is none, a server certificate to be verified without a CA given, or
// without TLS asked for at all.
std::vector<std::string> tlsWarnings(const ClientOptions& options);
