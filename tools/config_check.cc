#include "tools/config_check.h"

#include <string_view>
#include <vector>

#include "config/config_reader.h"
#include "import/connect_failure.h"
#include "import/run_connection.h"
#include "platform/console.h"
#include "platform/secret_memory.h"
#include "session/server_session.h"
#include "tools/account_rights.h"
#include "tools/config_file.h"

namespace {

// The keys in the order zarnik looks them up, with what an empty value
// leaves zarnik without; nullptr where an empty value is a value (an account
// may have no password).
constexpr struct {
  const char* key;
  const char* missing;
} kKeys[] = {
    {"NET8", "the host"},
    {"SCHEMA", "the database"},
    {"LOGIN", "the user"},
    {"PASS", nullptr},
};

struct Report {
  std::FILE* out;
  int errors = 0;
  void error(const std::string& text) {
    std::fprintf(out, "error: %s\n", text.c_str());
    ++errors;
  }
  void warning(const std::string& text) { std::fprintf(out, "warning: %s\n", text.c_str()); }
};

// What zarnik takes for each key: an entry it stops on, or an empty value
// that leaves it without a host, database or user.
void checkKeys(const std::string& path, const ScannedFile& file, Report& report) {
  for (const auto& [key, missing] : kKeys) {
    const ScannedEntry* entry = entryTakenFor(file, key);
    if (entry == nullptr) {
      report.error(std::string(key) + ": no entry: zarnik connects with an empty value");
      continue;
    }
    const std::string where = std::string(key) + " (line " + std::to_string(entry->valueLine) + ")";
    // The value as the program's own lookup gives it; it holds a secret.
    ConfigEntry taken;
    readConfigValue("", key, 0, path.c_str(), taken);
    std::string_view value = taken.value.view();
    if (std::string_view(key) == "SCHEMA" && !value.empty()) value.remove_suffix(1);
    if (taken.valueTooLong) {
      report.error(where +
                   ": the value is longer than the reader takes: zarnik stops with \"Konfigurationswert "
                   "zu lang: " +
                   key + "\"");
    } else if (value.empty() && missing != nullptr) {
      report.error(where + ": an empty value: zarnik connects without " + missing);
    }
    wipeSecret(&taken, sizeof taken);
  }
}

// The database the session is connected to, as the server names it.
std::string connectedDatabase(Session& session) {
  std::string name;
  QueryCursor cursor("SELECT DATABASE()");
  if (session.execute(cursor) != 0) return name;
  DbRow row = nullptr;
  if (session.fetchRow(cursor, row) == 0 && row[0] != nullptr) name = row[0];
  session.freeResult(cursor);
  return name;
}

// Connects as zarnik does, says what the server answered and tries every
// right the account needs (tools/account_rights.h).
void tryConnection(const std::string& path, Report& report) {
  // zarnik's own message would go to the console: the report says it.
  consoleSetStream(consoleDiscardStream());
  // Closed when the check ends: the server is to see the client leave.
  ServerSession session;
  const bool connected = connectWithConfiguration(session, path.c_str());
  consoleSetStream(nullptr);
  if (!connected) {
    const DbLastError& failure = session.lastError();
    report.error(connectFailureText(failure.errorNumber, failure.errorText));
    return;
  }
  const char* cipher = session.connectionCipher();
  std::fprintf(report.out, "connected: the server (%s) took the account; %s%s\n", session.serverVersion(),
               cipher != nullptr ? "TLS with " : "not encrypted", cipher != nullptr ? cipher : "");
  const std::string database = connectedDatabase(session);
  const std::vector<RefusedRight> refused = refusedRights(session, database);
  for (const RefusedRight& right : refused) report.error(describeRefusedRight(right));
  if (refused.empty()) {
    std::fprintf(report.out, "rights: the account has every right that sql/grants.sql grants for %s\n",
                 database.c_str());
  }
  session.close();
}

}  // namespace

int checkConfigFile(const std::string& path, bool connect, const ClientOptionSources& sources,
                    std::FILE* out) {
  Report report{out};
  const ScannedFile file = scanConfigFile(path.c_str());
  if (!file.opened) {
    report.error(path + " cannot be opened: zarnik stops with \"ORVANTIS.INI not found\"");
  } else {
    checkKeys(path, file, report);
    for (const std::string& warning : scanWarnings(file)) report.warning(warning);
  }
  for (const std::string& warning : tlsWarnings(readClientOptions(sources.paths))) report.warning(warning);
  if (connect && report.errors == 0) tryConnection(path, report);

  if (report.errors > 0) {
    std::fprintf(out, "zarnik cannot use %s\n", path.c_str());
    return 1;
  }
  std::fprintf(out, "zarnik can use %s%s\n", path.c_str(),
               connect ? "" : " (--connect tries the connection)");
  return 0;
}
