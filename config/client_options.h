// The client option files of MariaDB's own clients (my.cnf), read for the
// settings that the program takes from them.
//
// Each file is read line by line:
//   [GROUP]            starts a group; only kClientOptionGroups are taken
//   NAME=VALUE         an option; blanks around both are dropped, one pair of
//                      quotes around the value too, and \n \t \r \b \s \" \'
//                      \\ stand for their characters
//   NAME               an option without a value: a switch turned on
//   # ... or ; ...     a comment; empty lines are skipped
//   !include FILE      reads FILE at this place
//   !includedir DIR    reads every *.cnf file of DIR, by name
// In names '_' and '-' are the same; a leading "loose-" is dropped, and
// "skip-NAME" or "disable-NAME" turn the switch NAME off, "enable-NAME" on.
// A later setting of a name wins, within a file and over earlier files.
//
// The program reads them itself instead of leaving them to the client
// library, as MariaDB's own clients do: Connector/C 3.3 takes a switch
// without a value (ssl-verify-server-cert) as turned off and knows no "ssl"
// option, and it would also take settings the program must not follow
// (default-character-set, multi-statements, reconnect, init-command).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_config.h"

// The groups taken, in the library's order; the last is the program's own.
inline constexpr const char* kClientOptionGroups[] = {"client", "client-server", "client-mariadb", "zarnik"};
inline constexpr char kProgramOptionGroup[] = "zarnik";

struct ClientOptionSetting {
  std::optional<std::string> value;  // none for a switch without a value
  std::string file;                  // where it was set
  std::string group;
};

// How long a run tries to make a lost connection again when the program's
// group does not say.
inline constexpr unsigned int kDefaultReconnectTimeout = 120;

struct ClientOptions {
  std::vector<std::string> filesRead;  // in reading order, included files too
  // Every option of the taken groups by its name (with '-'), as last set.
  std::map<std::string, ClientOptionSetting> settings;
  // The same for the program's own group [zarnik] alone: the settings that
  // only the program knows are taken from there only.
  std::map<std::string, ClientOptionSetting> ownSettings;

  const ClientOptionSetting* find(std::string_view name) const;
  // The value of name; nullptr when it is not set or has no value.
  const char* text(std::string_view name) const;
  // A switch: on when set without a value, or to a number other than 0, or
  // to ON or TRUE (any case); off when not set or set otherwise.
  bool isOn(std::string_view name) const;

  // TLS is asked for by the switch ssl, or, when ssl is not set, by
  // ssl-verify-server-cert or any of ssl-ca, ssl-capath, ssl-cert, ssl-key,
  // ssl-cipher and tls-version.
  bool tlsRequested() const;
  bool verifiesServerCertificate() const { return isOn("ssl-verify-server-cert"); }
  // connect-timeout in seconds, 0 when not set.
  unsigned int connectTimeout() const;
  unsigned int port() const;

  // reconnect-timeout of [zarnik], in seconds: how long a run tries to make
  // a lost connection again; 0 turns reconnecting off.
  // kDefaultReconnectTimeout when it is not set there, or not a whole
  // number of seconds (reconnectTimeoutValid tells which).
  unsigned int reconnectTimeout() const;
  bool reconnectTimeoutValid() const;

  // trace-level of [zarnik]: how much of the trace a run prints on standard
  // output, 0 to kHighestTraceLevel (common/run_config.h).
  // kDefaultTraceLevel when it is not set there, or not one of those
  // (traceLevelValid tells which).
  int traceLevel() const;
  bool traceLevelValid() const;
};

// Reads the files of paths in order; files that cannot be read are skipped.
ClientOptions readClientOptions(const std::vector<std::string>& paths);
