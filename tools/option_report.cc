/*
 * Reads the client option files through readClientOptions and prints what a run will use: the
 * files read, TLS with its CA and certificate check, socket and port with the environment
 * variables that win over the files, time-outs, trace level, settings a run ignores, and last the
 * TLS warnings. Each setting printed is followed by where it comes from, "NAME in FILE [GROUP]",
 * made by setBy and origin. tlsWarnings checks by opening the named files from this process.
 */
#include "tools/option_report.h"

#include <filesystem>

#include "config/client_options.h"
#include "platform/environment.h"
#include "platform/text_stream.h"

namespace {

// E.g. a setting read from "a.cnf" in group "client" gives "a.cnf [client]".
std::string origin(const ClientOptionSetting& setting) { return setting.file + " [" + setting.group + "]"; }

// "NAME in FILE [GROUP]" for the setting of name.
std::string setBy(const ClientOptions& options, const char* name) {
  const ClientOptionSetting* setting = options.find(name);
  return std::string(name) + " in " + origin(*setting);
}

// The setting that asks for TLS: ssl itself or the first that implies it.
const char* tlsSetting(const ClientOptions& options) {
  // ssl is looked at first; otherwise the first of the settings that ask for TLS is named, e.g.
  // ssl-ca when ssl-ca and ssl-cert are both set.
  for (const char* name : {"ssl", "ssl-ca", "ssl-capath", "ssl-cert", "ssl-key", "ssl-cipher", "tls-version",
                           "ssl-verify-server-cert"}) {
    if (options.find(name) != nullptr) return name;
  }
  return nullptr;
}

void reportAddress(const ClientOptions& options, std::FILE* out, const char* label, const char* name,
                   const char* variable, const std::string& variableValue) {
  std::fprintf(out, "%-8s", label);
  // A set environment variable wins: its value is printed, and a file setting of the same name is
  // reported as not taken.
  if (!variableValue.empty()) {
    std::fprintf(out, "%s (%s)", variableValue.c_str(), variable);
    if (options.find(name) != nullptr) std::fprintf(out, "; %s is not taken", setBy(options, name).c_str());
  } else if (const char* value = options.text(name); value != nullptr) {
    std::fprintf(out, "%s (%s)", value, setBy(options, name).c_str());
  } else {
    std::fprintf(out, "the client library's default");
  }
  std::fprintf(out, "\n");
}

// How long a run tries to make a lost connection again, and where that
// comes from.
void reportReconnectTimeout(const ClientOptions& options, std::FILE* out) {
  // Three cases by the program's own setting: absent, not a whole number, or valid; invalid and
  // absent both fall back to the default.
  const auto own = options.ownSettings.find("reconnect-timeout");
  if (own == options.ownSettings.end()) {
    std::fprintf(out, "reconnect-timeout %u s (the default)\n", options.reconnectTimeout());
  } else if (!options.reconnectTimeoutValid()) {
    std::fprintf(
        out,
        "reconnect-timeout %u s (the default; reconnect-timeout=%s in %s is not a whole number of seconds)\n",
        options.reconnectTimeout(), own->second.value.value_or("").c_str(), origin(own->second).c_str());
  } else if (options.reconnectTimeout() == 0) {
    // 0 is reported apart, because it switches reconnecting off instead of giving a time.
    std::fprintf(out, "reconnect-timeout 0: off, a lost connection ends the run (reconnect-timeout in %s)\n",
                 origin(own->second).c_str());
  } else {
    std::fprintf(out, "reconnect-timeout %u s (reconnect-timeout in %s)\n", options.reconnectTimeout(),
                 origin(own->second).c_str());
  }
}

// How much of the trace a run prints, and where that comes from.
void reportTraceLevel(const ClientOptions& options, std::FILE* out) {
  // Indexed by level, one meaning for each of the levels 0, 1 and 2.
  static const char* const kLevelMeaning[] = {"messages only", "messages and trace",
                                              "messages, trace and sorted list"};
  const auto own = options.ownSettings.find("trace-level");
  const int level = options.traceLevel();
  // The bracket opened here is closed by each of the three branches.
  std::fprintf(out, "trace-level %d: %s (", level, kLevelMeaning[level]);
  if (own == options.ownSettings.end()) {
    std::fprintf(out, "the default)\n");
  } else if (!options.traceLevelValid()) {
    std::fprintf(out, "the default; trace-level=%s in %s is not 0, 1 or 2)\n",
                 own->second.value.value_or("").c_str(), origin(own->second).c_str());
  } else {
    std::fprintf(out, "trace-level in %s)\n", origin(own->second).c_str());
  }
}

}  // namespace

ClientOptionSources currentClientOptionSources() {
  ClientOptionSources sources;
  sources.paths = clientOptionFilePaths();
  // Only variables that are set are copied; an empty value is treated as not set by reportAddress.
  if (const char* socket = environmentValue("MYSQL_UNIX_PORT"); socket != nullptr) sources.unixPort = socket;
  if (const char* port = environmentValue("MYSQL_TCP_PORT"); port != nullptr) sources.tcpPort = port;
  return sources;
}

void reportClientOptions(const ClientOptionSources& sources, std::FILE* out) {
  const ClientOptions options = readClientOptions(sources.paths);
  std::fprintf(out, "option files (groups [client], [client-server], [client-mariadb], [zarnik]):");
  if (options.filesRead.empty()) std::fprintf(out, " none found");
  std::fprintf(out, "\n");
  for (const std::string& file : options.filesRead) std::fprintf(out, "  read %s\n", file.c_str());

  const bool tls = options.tlsRequested();
  if (tls) {
    std::fprintf(out, "TLS     asked for (%s)\n", setBy(options, tlsSetting(options)).c_str());
    // ssl-ca is preferred when both ssl-ca and ssl-capath are given.
    if (const char* ca = options.text("ssl-ca"); ca != nullptr) {
      std::fprintf(out, "CA      %s (%s)\n", ca, setBy(options, "ssl-ca").c_str());
    } else if (const char* folder = options.text("ssl-capath"); folder != nullptr) {
      std::fprintf(out, "CA      the certificates in %s (%s)\n", folder,
                   setBy(options, "ssl-capath").c_str());
    } else {
      std::fprintf(out, "CA      none given: the system's default CA certificates\n");
    }
    // Full verification, CA only when a CA is given without host checking, or none at all.
    if (options.verifiesServerCertificate()) {
      std::fprintf(out,
                   "server certificate will be verified: signed by the CA and made out to the host (%s)\n",
                   setBy(options, "ssl-verify-server-cert").c_str());
    } else if (options.text("ssl-ca") != nullptr || options.text("ssl-capath") != nullptr) {
      std::fprintf(out,
                   "server certificate will be checked against the CA only, not against the host name (no "
                   "ssl-verify-server-cert)\n");
    } else {
      std::fprintf(out, "server certificate will not be verified (no ssl-verify-server-cert)\n");
    }
  } else if (options.find("ssl") != nullptr) {
    std::fprintf(out, "TLS     not asked for (%s): the connection is not encrypted\n",
                 setBy(options, "ssl").c_str());
  } else {
    std::fprintf(out, "TLS     not asked for: the connection is not encrypted\n");
  }

  reportAddress(options, out, "socket", "socket", "MYSQL_UNIX_PORT", sources.unixPort);
  reportAddress(options, out, "port", "port", "MYSQL_TCP_PORT", sources.tcpPort);
  // Printed only when positive; otherwise the client library's own time-out applies and nothing is
  // said.
  if (options.connectTimeout() > 0) {
    std::fprintf(out, "connect-timeout %u s (%s)\n", options.connectTimeout(),
                 setBy(options, "connect-timeout").c_str());
  }
  reportReconnectTimeout(options, out);
  reportTraceLevel(options, out);
  // A run takes these from the configuration file, or keeps its own.
  for (const char* name : {"host", "user", "password", "database", "default-character-set"}) {
    if (options.find(name) != nullptr) {
      std::fprintf(out, "not taken: %s\n", setBy(options, name).c_str());
    }
  }
  for (const char* name : {"reconnect-timeout", "trace-level"}) {
    if (const ClientOptionSetting* setting = options.find(name);
        setting != nullptr && setting->group != kProgramOptionGroup) {
      std::fprintf(out, "not taken: %s in %s (only [%s] sets it)\n", name, origin(*setting).c_str(),
                   kProgramOptionGroup);
    }
  }
  // Warnings come last, after every setting line.
  for (const std::string& warning : tlsWarnings(options)) std::fprintf(out, "warning: %s\n", warning.c_str());
}

std::vector<std::string> tlsWarnings(const ClientOptions& options) {
  std::vector<std::string> warnings;
  // Without TLS only a requested verification is worth a warning; file checks follow only when TLS
  // is asked for.
  if (!options.tlsRequested()) {
    // Only the switch ssl turned off takes TLS away from a verification.
    if (options.verifiesServerCertificate()) {
      warnings.push_back(setBy(options, "ssl-verify-server-cert") + ", but TLS is switched off (" +
                         setBy(options, "ssl") +
                         "): the connection is not encrypted and no certificate is verified");
    }
    return warnings;
  }
  // What the client library reads when it opens the connection: a file it
  // cannot read ends the connection with 2026.
  for (const char* name : {"ssl-ca", "ssl-cert", "ssl-key"}) {
    const char* path = options.text(name);
    if (path == nullptr) continue;
    // Opening and closing at once checks only that this process can read the file, not what it
    // holds.
    TextInput file;
    if (file.open(path)) {
      file.close();
      continue;
    }
    warnings.push_back(setBy(options, name) + ": " + path +
                       " cannot be read: a connection as this user fails with dbConnect_Error: 2026");
  }
  if (const char* folder = options.text("ssl-capath"); folder != nullptr) {
    // The error_code form makes a missing or unreadable folder give false instead of throwing.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      warnings.push_back(setBy(options, "ssl-capath") + ": " + folder + " is no folder that can be read");
    }
  }
  // Verification without any CA given falls back to the system's CA certificates, as the warning
  // text says.
  if (options.verifiesServerCertificate() && options.text("ssl-ca") == nullptr &&
      options.text("ssl-capath") == nullptr) {
    warnings.push_back(
        "ssl-verify-server-cert without ssl-ca or ssl-capath: the server's certificate must be signed by one "
        "of "
        "the system's CA certificates, or the connection fails with dbConnect_Error: 2026");
  }
  return warnings;
}
