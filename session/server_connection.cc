#include "session/server_connection.h"

#include <errmsg.h>
#include <mysql.h>

#include "platform/decimal.h"
#include "platform/environment.h"
#include "platform/secret_memory.h"

namespace {

MYSQL connection;
bool initialised = false;  // mysql_init done, mysql_close not yet
bool open = false;

// What the last open was made with, for making it again.
DbConnectionValues keptValues;
const char* keptCharacterSet = "";
ClientOptions keptOptions;

// The settings of the option files that a connection takes. The rest (a
// password among them) is not kept.
constexpr const char* kTakenOptions[] = {"port",
                                         "socket",
                                         "connect-timeout",
                                         "ssl",
                                         "ssl-ca",
                                         "ssl-capath",
                                         "ssl-cert",
                                         "ssl-key",
                                         "ssl-cipher",
                                         "tls-version",
                                         "ssl-verify-server-cert"};

ClientOptions takenOptions(const ClientOptions& read) {
  ClientOptions taken;
  taken.filesRead = read.filesRead;
  taken.ownSettings = read.ownSettings;
  taken.ownSettings.erase("password");
  for (const char* name : kTakenOptions) {
    if (const ClientOptionSetting* setting = read.find(name); setting != nullptr)
      taken.settings[name] = *setting;
  }
  return taken;
}

// The socket and port to connect to: MYSQL_UNIX_PORT and MYSQL_TCP_PORT
// when they are set, else the option files' socket and port, else none (the
// library's defaults). The variables win so that they choose the server as
// they always have, also where /etc/mysql/my.cnf names a socket (Debian's
// does).
struct ServerAddress {
  const char* socket = nullptr;
  unsigned int port = 0;
};

ServerAddress serverAddress(const ClientOptions& options) {
  ServerAddress address;
  address.socket = environmentValue("MYSQL_UNIX_PORT");
  if (address.socket == nullptr) address.socket = options.text("socket");
  if (const char* port = environmentValue("MYSQL_TCP_PORT"); port != nullptr) {
    // Read as the library reads it; 0 leaves the choice to the library.
    const int32_t number = parseDecimal(port);
    address.port = number > 0 ? static_cast<unsigned int>(number) : 0;
  } else {
    address.port = options.port();
  }
  return address;
}

// Hands the option files' TLS settings and time-out to the library;
// waitSeconds, when not 0, is the time-out where the files set none.
void applyClientOptions(const ClientOptions& options, unsigned int waitSeconds) {
  if (const unsigned int seconds = options.connectTimeout() > 0 ? options.connectTimeout() : waitSeconds;
      seconds > 0) {
    mysql_optionsv(&connection, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  }
  // The library would use TLS for any certificate setting given to it; the
  // files' ssl switch decides, so nothing is given without it.
  if (!options.tlsRequested()) return;
  const my_bool on = 1;
  mysql_optionsv(&connection, MYSQL_OPT_SSL_ENFORCE, &on);
  if (options.verifiesServerCertificate()) mysql_optionsv(&connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  const struct {
    const char* name;
    mysql_option option;
  } texts[] = {
      {"ssl-ca", MYSQL_OPT_SSL_CA},         {"ssl-capath", MYSQL_OPT_SSL_CAPATH},
      {"ssl-cert", MYSQL_OPT_SSL_CERT},     {"ssl-key", MYSQL_OPT_SSL_KEY},
      {"ssl-cipher", MYSQL_OPT_SSL_CIPHER}, {"tls-version", MARIADB_OPT_TLS_VERSION},
  };
  for (const auto& [name, option] : texts) {
    if (const char* value = options.text(name); value != nullptr) mysql_optionsv(&connection, option, value);
  }
}

int fail(DbConnectFailure& failure) {
  failure.errorNumber = mysql_errno(&connection);
  failure.errorText = mysql_error(&connection);
  return static_cast<int>(failure.errorNumber);
}

// Ends a connection that went on in clear although TLS was asked for:
// Connector/C 3.3 does so when the server offers no TLS and the server
// certificate is not verified, which would let anyone between the two
// strip TLS unnoticed. Answers CR_SSL_CONNECTION_ERROR, as a failed TLS
// handshake does.
int refuseClearConnection(DbConnectFailure& failure) {
  mysql_close(&connection);
  initialised = false;
  failure.errorNumber = CR_SSL_CONNECTION_ERROR;
  failure.errorText = "TLS was asked for, but the server does not offer it";
  return CR_SSL_CONNECTION_ERROR;
}

}  // namespace

namespace {

// Opens the connection with the kept values and options.
int openKept(unsigned int waitSeconds, DbConnectFailure& failure) {
  // A connection that failed is closed only now: its error text lives in it.
  if (initialised) mysql_close(&connection);
  initialised = open = false;
  if (mysql_init(&connection) == nullptr) return fail(failure);
  initialised = true;
  mysql_options(&connection, MYSQL_SET_CHARSET_NAME, keptCharacterSet);
  applyClientOptions(keptOptions, waitSeconds);
  const ServerAddress address = serverAddress(keptOptions);
  if (mysql_real_connect(&connection, keptValues.host.c_str(), keptValues.user.c_str(),
                         keptValues.password.c_str(), keptValues.database.c_str(), address.port,
                         address.socket, 0) == nullptr) {
    return fail(failure);
  }
  if (keptOptions.tlsRequested() && mysql_get_ssl_cipher(&connection) == nullptr) {
    return refuseClearConnection(failure);
  }
  open = true;
  return 0;
}

}  // namespace

int dbOpenConnection(const DbConnectionValues& values, const char* characterSet, DbConnectFailure& failure) {
  keptValues = values;
  keptCharacterSet = characterSet;
  // TLS, port, socket and time-out are set where the administrator sets
  // them for MariaDB's own clients: the client option files. Only these are
  // taken from them (see config/client_options.h for why the library does
  // not read them itself); user, password, host and database are the
  // configuration file's.
  keptOptions = takenOptions(readClientOptions(clientOptionFilePaths()));
  return openKept(0, failure);
}

int dbReopenConnection(unsigned int waitSeconds, DbConnectFailure& failure) {
  return openKept(waitSeconds, failure);
}

const ClientOptions& dbConnectionOptions() { return keptOptions; }

st_mysql* dbConnectionHandle() { return open ? &connection : nullptr; }

const char* dbServerVersion() { return open ? mysql_get_server_info(&connection) : nullptr; }

const char* dbConnectionCipher() { return open ? mysql_get_ssl_cipher(&connection) : nullptr; }

void dbCloseConnection() {
  if (initialised) mysql_close(&connection);
  initialised = open = false;
  wipeSecret(&keptValues, sizeof keptValues);
}
