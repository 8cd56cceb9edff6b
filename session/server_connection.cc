#include "session/server_connection.h"

#include <errmsg.h>
#include <mysql.h>

#include "platform/decimal.h"
#include "platform/environment.h"
#include "platform/secret_memory.h"

namespace {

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

}  // namespace

// Hands the option files' TLS settings and time-out to the library;
// waitSeconds, when not 0, is the time-out where the files set none.
void ServerConnection::applyClientOptions(unsigned int waitSeconds) {
  const ClientOptions& options = keptOptions_;
  if (const unsigned int seconds = options.connectTimeout() > 0 ? options.connectTimeout() : waitSeconds;
      seconds > 0) {
    mysql_optionsv(connection_, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  }
  // The library would use TLS for any certificate setting given to it; the
  // files' ssl switch decides, so nothing is given without it.
  if (!options.tlsRequested()) return;
  const my_bool on = 1;
  mysql_optionsv(connection_, MYSQL_OPT_SSL_ENFORCE, &on);
  if (options.verifiesServerCertificate()) mysql_optionsv(connection_, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  const struct {
    const char* name;
    mysql_option option;
  } texts[] = {
      {"ssl-ca", MYSQL_OPT_SSL_CA},         {"ssl-capath", MYSQL_OPT_SSL_CAPATH},
      {"ssl-cert", MYSQL_OPT_SSL_CERT},     {"ssl-key", MYSQL_OPT_SSL_KEY},
      {"ssl-cipher", MYSQL_OPT_SSL_CIPHER}, {"tls-version", MARIADB_OPT_TLS_VERSION},
  };
  for (const auto& [name, option] : texts) {
    if (const char* value = options.text(name); value != nullptr) mysql_optionsv(connection_, option, value);
  }
}

int ServerConnection::fail(DbConnectFailure& failure) {
  if (connection_ == nullptr) {
    // mysql_init found no memory for the connection object.
    failure.errorNumber = CR_OUT_OF_MEMORY;
    failure.errorText = "no memory for the client connection";
    return CR_OUT_OF_MEMORY;
  }
  failure.errorNumber = mysql_errno(connection_);
  failure.errorText = mysql_error(connection_);
  return static_cast<int>(failure.errorNumber);
}

// Ends a connection that went on in clear although TLS was asked for:
// Connector/C 3.3 does so when the server offers no TLS and the server
// certificate is not verified, which would let anyone between the two
// strip TLS unnoticed. Answers CR_SSL_CONNECTION_ERROR, as a failed TLS
// handshake does.
int ServerConnection::refuseClearConnection(DbConnectFailure& failure) {
  mysql_close(connection_);
  connection_ = nullptr;
  failure.errorNumber = CR_SSL_CONNECTION_ERROR;
  failure.errorText = "TLS was asked for, but the server does not offer it";
  return CR_SSL_CONNECTION_ERROR;
}

// Opens the connection with the kept values and options.
int ServerConnection::openKept(unsigned int waitSeconds, DbConnectFailure& failure) {
  // A connection that failed is closed only now: its error text lives in it.
  if (connection_ != nullptr) mysql_close(connection_);
  open_ = false;
  connection_ = mysql_init(nullptr);
  if (connection_ == nullptr) return fail(failure);
  mysql_options(connection_, MYSQL_SET_CHARSET_NAME, keptCharacterSet_);
  applyClientOptions(waitSeconds);
  const ServerAddress address = serverAddress(keptOptions_);
  if (mysql_real_connect(connection_, keptValues_.host.c_str(), keptValues_.user.c_str(),
                         keptValues_.password.c_str(), keptValues_.database.c_str(), address.port,
                         address.socket, 0) == nullptr) {
    return fail(failure);
  }
  if (keptOptions_.tlsRequested() && mysql_get_ssl_cipher(connection_) == nullptr) {
    return refuseClearConnection(failure);
  }
  open_ = true;
  return 0;
}

int ServerConnection::open(const DbConnectionValues& values, const char* characterSet,
                           DbConnectFailure& failure) {
  keptValues_ = values;
  keptCharacterSet_ = characterSet;
  // TLS, port, socket and time-out are set where the administrator sets
  // them for MariaDB's own clients: the client option files. Only these are
  // taken from them (see config/client_options.h for why the library does
  // not read them itself); user, password, host and database are the
  // configuration file's.
  keptOptions_ = takenOptions(readClientOptions(clientOptionFilePaths()));
  return openKept(0, failure);
}

int ServerConnection::reopen(unsigned int waitSeconds, DbConnectFailure& failure) {
  return openKept(waitSeconds, failure);
}

const char* ServerConnection::serverVersion() const {
  return open_ ? mysql_get_server_info(connection_) : nullptr;
}

const char* ServerConnection::cipher() const { return open_ ? mysql_get_ssl_cipher(connection_) : nullptr; }

void ServerConnection::close() {
  if (connection_ != nullptr) mysql_close(connection_);
  connection_ = nullptr;
  open_ = false;
  wipeSecret(&keptValues_, sizeof keptValues_);
}
