// A server that takes the schema switch and answers it with a row, which
// MariaDB cannot be made to do (it rejects "ALTER SESSION SET
// CURRENT_SCHEMA=..." as a syntax error): a TCP proxy on loopback in front of
// the test server that passes everything through, but for that statement,
// which it hands on as a SELECT of one row. The program counts such a switch
// as failed, and the resolution of that booking ends there.
//
// The connections through it carry neither TLS nor compression: the proxy
// reads the client's packets as they are.
#pragma once

#include <string>
#include <thread>
#include <utility>
#include <vector>

class SchemaSwitchProxy {
 public:
  // Listens on a free loopback port and forwards to serverPort on 127.0.0.1.
  explicit SchemaSwitchProxy(int serverPort);
  ~SchemaSwitchProxy();
  SchemaSwitchProxy(const SchemaSwitchProxy&) = delete;
  SchemaSwitchProxy& operator=(const SchemaSwitchProxy&) = delete;

  int port() const { return port_; }
  // The environment entries that lead a connection to 127.0.0.1 here.
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  void serve();
  void forward(int client);

  int listener_ = -1;
  int port_ = 0;
  int serverPort_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};
