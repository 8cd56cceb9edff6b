/*
 * Runs a private MariaDB server for one test, separate from the shared server. The constructor
 * creates a data directory with mariadb-install-db, starts mariadbd through start(), and adds the
 * test user for both local hosts through asRoot. start() forks the server and polls it until a
 * root connection succeeds, and stop() signals and reaps it. Both restartWith() and the destructor
 * go through stop(), and pid_ is -1 whenever no child is running. useForTestConnections() points
 * ZARNIK_TEST_SOCKET and ZARNIK_TEST_PORT at this server, and the destructor restores their
 * earlier values.
 */
#include "tests/support/own_server.h"

#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/bounded_poll.h"
#include "tests/support/process.h"

namespace {

// An unset variable gives the empty string, so callers cannot tell it apart from one set to
// nothing.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The socket is
// then closed so the server can bind that port itself later.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string currentUserName() {
  // id -un prints the name followed by a newline, and the newline is stripped below.
  const ProcessResult result = runProcess({"/usr/bin/id", "-un"});
  std::string name = result.output;
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Runs statements as the server's root over its socket; false when the
// server does not answer.
bool asRoot(const std::string& socket, const std::vector<std::string>& statements) {
  MYSQL* connection = mysql_init(nullptr);
  bool ok =
      mysql_real_connect(connection, "localhost", "root", nullptr, nullptr, 0, socket.c_str(), 0) != nullptr;
  for (const std::string& statement : statements) {
    // Once connected, the first failing statement throws with its text and the server's error.
    // With no connection, ok is false and no statement is sent.
    if (ok && mysql_query(connection, statement.c_str()) != 0) {
      const std::string error = mysql_error(connection);
      mysql_close(connection);
      throw std::runtime_error("own server: " + statement + ": " + error);
    }
  }
  mysql_close(connection);
  return ok;
}

// Backslash-escapes quotes and backslashes, so O'Neil becomes 'O\'Neil'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

OwnServer::OwnServer(std::string dir, int lockWaitTimeoutSeconds, std::vector<std::string> serverOptions)
    : dir_(std::move(dir)),
      socket_(dir_ + "/mariadb.sock"),
      tmpdir_(dir_ + "/tmp"),
      port_(freeLoopbackPort()),
      lockWaitTimeout_(lockWaitTimeoutSeconds),
      serverOptions_(std::move(serverOptions)) {
  // A starting server removes every #sql* file in its temporary folder, also
  // those of a server bootstrapping beside it: each server has its own.
  std::filesystem::create_directories(tmpdir_);
  // The normal root authentication method leaves root with no password, which is how asRoot logs
  // in.
  const ProcessResult install =
      runProcess({"/usr/bin/mariadb-install-db", "--no-defaults", "--datadir=" + dir_ + "/data",
                  "--user=" + currentUserName(), "--auth-root-authentication-method=normal", "--skip-test-db",
                  "--tmpdir=" + tmpdir_},
                 {{"TMPDIR", tmpdir_}});
  if (install.exitCode != 0) throw std::runtime_error("mariadb-install-db failed: " + install.output);
  start();
  const std::string user = environmentValue("ZARNIK_TEST_USER");
  const std::string password = quoted(environmentValue("ZARNIK_TEST_PASSWORD"));
  std::vector<std::string> statements;
  for (const char* host : {"localhost", "127.0.0.1"}) {
    const std::string account = quoted(user) + "@'" + host + "'";
    statements.push_back("CREATE USER " + account + " IDENTIFIED BY " + password);
    statements.push_back("GRANT ALL ON *.* TO " + account);
  }
  asRoot(socket_, statements);
}

OwnServer::~OwnServer() {
  // The environment is restored before the server stops. Exceptions from stop are swallowed
  // because a destructor must not throw.
  for (const auto& [name, value] : savedEnvironment_) setenv(name.c_str(), value.c_str(), 1);
  try {
    stop(SIGTERM);
  } catch (...) {
  }
}

void OwnServer::start() {
  std::vector<std::string> arguments = {"/usr/sbin/mariadbd",
                                        "--no-defaults",
                                        "--datadir=" + dir_ + "/data",
                                        "--tmpdir=" + tmpdir_,
                                        "--user=" + currentUserName(),
                                        "--socket=" + socket_,
                                        "--port=" + std::to_string(port_),
                                        "--bind-address=127.0.0.1",
                                        "--log-error=" + dir_ + "/error.log",
                                        "--lower_case_table_names=1",
                                        "--innodb_lock_wait_timeout=" + std::to_string(lockWaitTimeout_),
                                        "--innodb_buffer_pool_size=32M",
                                        "--innodb_log_file_size=16M",
                                        "--skip-name-resolve"};
  arguments.insert(arguments.end(), serverOptions_.begin(), serverOptions_.end());
  // The command arrays are built before fork so that the child only calls dup2, execve and _exit
  // and allocates nothing.
  ChildCommand command(arguments, {{"TMPDIR", tmpdir_}});
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Its messages go to its error log; early warnings would only clutter
    // the test's output.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execve(command.argv()[0], command.argv(), command.envp());
    // This runs only if execve failed. 127 is the usual shell status for a command that cannot be
    // run.
    _exit(127);
  }
  bool ended = false;
  const bool answers = pollUntil(
      [&] {
        // Reaping with WNOHANG each round notices a server that died at startup instead of polling
        // it for the full 60 seconds.
        ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        // An empty statement list just tests whether root can connect over the socket.
        return ended || asRoot(socket_, {});
      },
      std::chrono::seconds(60));
  if (ended) {
    // The child is already reaped, so pid_ is cleared to keep stop from signalling a pid that may
    // be reused.
    pid_ = -1;
    throw std::runtime_error("own server did not start, see " + dir_ + "/error.log");
  }
  // Here the child is still running with pid_ set, so the destructor's stop(SIGTERM) still ends
  // it.
  if (!answers) throw std::runtime_error("own server does not answer");
}

void OwnServer::stop(int signal) {
  // A value of -1 means no child, so calling stop twice, or after a failed start, does nothing.
  if (pid_ <= 0) return;
  kill(pid_, signal);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void OwnServer::restartWith(std::vector<std::string> serverOptions) {
  stop(SIGTERM);
  serverOptions_ = std::move(serverOptions);
  start();
}

void OwnServer::useForTestConnections() {
  // Only the first call saves values, so calling again does not overwrite the originals with this
  // server's own settings.
  if (savedEnvironment_.empty()) {
    savedEnvironment_ = {{"ZARNIK_TEST_SOCKET", environmentValue("ZARNIK_TEST_SOCKET")},
                         {"ZARNIK_TEST_PORT", environmentValue("ZARNIK_TEST_PORT")}};
  }
  setenv("ZARNIK_TEST_SOCKET", socket_.c_str(), 1);
  setenv("ZARNIK_TEST_PORT", std::to_string(port_).c_str(), 1);
}

// MYSQL_UNIX_PORT and MYSQL_TCP_PORT are the variables the MySQL client library reads for its
// default socket and port.
std::vector<std::pair<std::string, std::string>> OwnServer::environment() const {
  return {{"MYSQL_UNIX_PORT", socket_}, {"MYSQL_TCP_PORT", std::to_string(port_)}};
}
