#include "import/run_connection.h"

#include <string_view>

#include "config/config_reader.h"
#include "import/connect_failure.h"
#include "platform/console.h"
#include "platform/secret_memory.h"

namespace {

using ConnectionValues = DbConnectionValues;
using ConnectionText = decltype(ConnectionValues::host);

// Looks key up in the configuration file. A value too long for the reader
// would reach the connection cut short, so it ends the run instead.
bool readConnectionValue(const char* path, const char* key, ConfigEntry& entry) {
  readConfigValue("", key, 0, path, entry);
  if (entry.valueTooLong) {
    consolePrintf("Konfigurationswert zu lang: %s\n", key);
    return false;
  }
  return true;
}

bool readConnectionValues(const char* path, ConnectionValues& values) {
  // A value of at most 200 hexadecimal digits deciphers to at most 100 bytes,
  // so every accepted value fits its connection text.
  static_assert(ConnectionText::kCapacity >= decltype(ConfigEntry::value)::kCapacity / 2);
  // The entry holds deciphered credentials: it lives only for this step.
  ConfigEntry entry;
  bool ok = readConnectionValue(path, "NET8", entry);
  if (ok) {
    values.host.assign(entry.value.view());
    ok = readConnectionValue(path, "SCHEMA", entry);
  }
  if (ok) {
    // The stored database name carries one extra last character.
    std::string_view database = entry.value.view();
    if (!database.empty()) database.remove_suffix(1);
    values.database.assign(database);
    ok = readConnectionValue(path, "LOGIN", entry);
  }
  if (ok) {
    values.user.assign(entry.value.view());
    ok = readConnectionValue(path, "PASS", entry);
  }
  if (ok) values.password.assign(entry.value.view());
  wipeSecret(&entry, sizeof entry);
  return ok;
}

}  // namespace

bool connectWithConfiguration(ServerSession& session, const char* configPath, std::FILE* explanation,
                              const char* program) {
  ConnectionValues connection;
  if (!readConnectionValues(configPath, connection)) return false;
  const int connected = session.connect(connection.user.c_str(), connection.password.c_str(),
                                        connection.host.c_str(), connection.database.c_str());
  wipeSecret(&connection, sizeof connection);
  if (connected != 0) {
    if (session.characterSetRefused()) {
      consolePrintf("Zeichensatz %s fuer die Sitzung nicht einstellbar: %s\n", kConnectionCharacterSet,
                    session.lastError().errorText);
    }
    consolePrintf("dbConnect_Error: %d\n", connected);
    if (explanation != nullptr) {
      const DbLastError& failure = session.lastError();
      std::fprintf(explanation,
                   "%s: %s\n"
                   "%s: next: zarnik-config check %s --connect (connects as a run does), zarnik-config show "
                   "%s (what a run takes)\n",
                   program, connectFailureText(failure.errorNumber, failure.errorText).c_str(), program,
                   configPath, configPath);
      std::fflush(explanation);
    }
    return false;
  }
  return true;
}
