// A MariaDB server of one test's own, for the faults that take the server
// away and for server settings other than the shared server's: it is
// killed, stopped and started again without touching the server that the
// other tests share. Started like the shared one (a private socket, a free
// loopback port, a temporary folder of its own, lower_case_table_names=1,
// the test user with its password), with the lock wait timeout the test asks
// for and the test's further server options.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class OwnServer {
 public:
  // Creates the server's files under dir and starts it.
  OwnServer(std::string dir, int lockWaitTimeoutSeconds, std::vector<std::string> serverOptions = {});
  ~OwnServer();  // stops it
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  // Starts the server on its files again, at the same socket and port.
  void start();
  // Sends signal to the server and waits until it has gone.
  void stop(int signal);
  // Stops the server and starts it again on its files with serverOptions
  // instead of those it was made with.
  void restartWith(std::vector<std::string> serverOptions);

  // Points the test's own connections (TestDatabase) at this server, until
  // the server object goes.
  void useForTestConnections();
  // The environment entries that lead the program's connection here.
  std::vector<std::pair<std::string, std::string>> environment() const;
  const std::string& socket() const { return socket_; }
  int port() const { return port_; }

 private:
  std::string dir_;
  std::string socket_;
  std::string tmpdir_;
  int port_ = 0;
  int lockWaitTimeout_;
  std::vector<std::string> serverOptions_;
  pid_t pid_ = -1;
  std::vector<std::pair<std::string, std::string>> savedEnvironment_;
};
