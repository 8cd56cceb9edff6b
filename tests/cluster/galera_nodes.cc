/*
 * Reads each cluster node's socket, port, restart script and pid from the ZARNIK_CLUSTER_*
 * environment variables, and asks the nodes about their state through the MariaDB client library.
 * Status queries go through askNode, which returns no rows instead of failing when a node does not
 * answer. That lets syncedInClusterOf and status be polled while a node rejoins. restart runs the
 * node's script, takes the pid it prints and polls until the node is Synced in a cluster of three.
 * portBehindLoadBalancer connects over TCP through HAProxy and asks the server it reaches for its
 * port.
 */
#include "tests/cluster/galera_nodes.h"

#include <mysql.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/bounded_poll.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// An unset variable reads as the empty string, so clusterAvailable sees it as empty and atoi turns
// a missing port into 0.
std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

// The rows of sql on the node at socket, the first two columns of each;
// none when the node does not answer, which is no failure: a node being
// started again does not answer for a while.
std::vector<std::pair<std::string, std::string>> askNode(const std::string& socket, const char* sql) {
  std::vector<std::pair<std::string, std::string>> rows;
  // The handle from mysql_init is closed below whether or not the connect and query succeed.
  MYSQL* connection = mysql_init(nullptr);
  if (mysql_real_connect(connection, "localhost", environmentValue("ZARNIK_CLUSTER_USER").c_str(),
                         environmentValue("ZARNIK_CLUSTER_PASSWORD").c_str(), nullptr, 0, socket.c_str(),
                         0) != nullptr &&
      mysql_query(connection, sql) == 0) {
    if (MYSQL_RES* result = mysql_store_result(connection); result != nullptr) {
      while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // Only the first two columns are read, so sql must select at least two; a NULL column
        // becomes the empty string.
        rows.emplace_back(row[0] != nullptr ? row[0] : "", row[1] != nullptr ? row[1] : "");
      }
      mysql_free_result(result);
    }
  }
  mysql_close(connection);
  return rows;
}

// The pid of the node's server: the one a test started again, while it
// runs, or the one the script started.
pid_t currentPid(const std::string& restartScript, pid_t started) {
  // The restarted pid file sits beside the restart script: for "/c/node1/restart.sh" it is
  // "/c/node1/restarted.pid".
  const std::string restarted = restartScript.substr(0, restartScript.rfind('/')) + "/restarted.pid";
  const pid_t pid = static_cast<pid_t>(std::atol(readFileBytes(restarted).c_str()));
  // Signal 0 only tests whether the process exists; a pid that is not positive, or whose process
  // is gone, falls back to started.
  return pid > 0 && kill(pid, 0) == 0 ? pid : started;
}

}  // namespace

bool clusterAvailable() { return !environmentValue("ZARNIK_CLUSTER_NODE1_SOCKET").empty(); }

GaleraNode galeraNode(int number) {
  const std::string prefix = "ZARNIK_CLUSTER_NODE" + std::to_string(number) + "_";
  GaleraNode node;
  node.number = number;
  node.socket = environmentValue(prefix + "SOCKET");
  node.port = std::atoi(environmentValue(prefix + "PORT").c_str());
  node.restartScript = environmentValue(prefix + "RESTART");
  node.pid =
      currentPid(node.restartScript, static_cast<pid_t>(std::atol(environmentValue(prefix + "PID").c_str())));
  return node;
}

std::vector<GaleraNode> syncedGaleraNodes() {
  std::vector<GaleraNode> nodes;
  // Each node gets its own expectation, so a failure names every node that is not Synced, not just
  // the first.
  for (int number = 1; number <= 3; ++number) {
    nodes.push_back(galeraNode(number));
    EXPECT_TRUE(nodes.back().syncedInClusterOf(3)) << "node " << number << " is not Synced in a cluster of 3";
  }
  return nodes;
}

bool GaleraNode::restart() {
  const ProcessResult started = runProcess({restartScript});
  // The script's output is the new pid: "4242\n" gives 4242; output with no number gives 0, which
  // counts as failure.
  pid = static_cast<pid_t>(std::atol(started.output.c_str()));
  if (started.exitCode != 0 || pid <= 0) return false;
  // A node killed in the middle of its work receives the whole state from
  // another by rsync before it is Synced.
  return pollUntil([this] { return syncedInClusterOf(3); }, std::chrono::seconds(240));
}

int loadBalancerPort() { return std::atoi(environmentValue("ZARNIK_CLUSTER_HAPROXY_PORT").c_str()); }

int portBehindLoadBalancer() {
  MYSQL* connection = mysql_init(nullptr);
  int port = 0;
  // The five-second connect timeout keeps a poll from hanging while HAProxy has no backend to pass
  // the connection to.
  const unsigned int timeout = 5;
  mysql_optionsv(connection, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (mysql_real_connect(connection, "127.0.0.1", environmentValue("ZARNIK_CLUSTER_USER").c_str(),
                         environmentValue("ZARNIK_CLUSTER_PASSWORD").c_str(), nullptr,
                         static_cast<unsigned int>(loadBalancerPort()), nullptr, 0) != nullptr &&
      mysql_query(connection, "SELECT @@port") == 0) {
    if (MYSQL_RES* result = mysql_store_result(connection); result != nullptr) {
      if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && row[0] != nullptr)
        port = std::atoi(row[0]);
      mysql_free_result(result);
    }
  }
  mysql_close(connection);
  return port;
}

std::unique_ptr<TestDatabase> GaleraNode::connect() const {
  auto db = std::make_unique<TestDatabase>(socket, environmentValue("ZARNIK_CLUSTER_USER"),
                                           environmentValue("ZARNIK_CLUSTER_PASSWORD"));
  // 15 sets all four wsrep_sync_wait bits, so SHOW statements and writes wait for causal
  // consistency as well as reads.
  db->exec("SET SESSION wsrep_sync_wait = 15");
  return db;
}

std::vector<std::pair<std::string, std::string>> GaleraNode::environment() const {
  // The client library takes MYSQL_UNIX_PORT as its default socket when it connects to
  // "localhost".
  return {{"MYSQL_UNIX_PORT", socket}};
}

std::string GaleraNode::configFileText() const {
  return ::configFileText("localhost", kTestTenantDatabase, environmentValue("ZARNIK_CLUSTER_USER"),
                          environmentValue("ZARNIK_CLUSTER_PASSWORD"));
}

long GaleraNode::status(const std::string& name) const {
  const auto rows = askNode(socket, ("SHOW GLOBAL STATUS LIKE '" + name + "'").c_str());
  // A status that is missing, not numeric, or on a node that does not answer gives 0.
  return rows.empty() ? 0 : std::atol(rows[0].second.c_str());
}

bool GaleraNode::syncedInClusterOf(long size) const {
  const auto rows = askNode(
      socket,
      "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME IN ('WSREP_LOCAL_STATE_COMMENT', 'WSREP_CLUSTER_SIZE') ORDER BY VARIABLE_NAME");
  // ORDER BY puts WSREP_CLUSTER_SIZE before WSREP_LOCAL_STATE_COMMENT, so rows[0] holds the size
  // and rows[1] the state. For example, "3" and "Synced" pass, while a joining node reporting
  // "Joiner" does not.
  return rows.size() == 2 && rows[0].second == std::to_string(size) && rows[1].second == "Synced";
}
