#include "tests/cluster/galera_nodes.h"

#include <cstdlib>

namespace {

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace

bool clusterAvailable() { return !environmentValue("ZARNIK_CLUSTER_NODE1_SOCKET").empty(); }

GaleraNode galeraNode(int number) {
  const std::string prefix = "ZARNIK_CLUSTER_NODE" + std::to_string(number) + "_";
  GaleraNode node;
  node.number = number;
  node.socket = environmentValue(prefix + "SOCKET");
  node.pid = static_cast<pid_t>(std::atol(environmentValue(prefix + "PID").c_str()));
  return node;
}

std::unique_ptr<TestDatabase> GaleraNode::connect() const {
  auto db = std::make_unique<TestDatabase>(socket, environmentValue("ZARNIK_CLUSTER_USER"),
                                           environmentValue("ZARNIK_CLUSTER_PASSWORD"));
  db->exec("SET SESSION wsrep_sync_wait = 15");
  return db;
}

std::vector<std::pair<std::string, std::string>> GaleraNode::environment() const {
  return {{"MYSQL_UNIX_PORT", socket}};
}

std::string GaleraNode::configFileText() const {
  return ::configFileText("localhost", kTestTenantDatabase, environmentValue("ZARNIK_CLUSTER_USER"),
                          environmentValue("ZARNIK_CLUSTER_PASSWORD"));
}

long GaleraNode::status(const std::string& name) const {
  TestDatabase db(socket, environmentValue("ZARNIK_CLUSTER_USER"),
                  environmentValue("ZARNIK_CLUSTER_PASSWORD"));
  const auto rows = db.query("SHOW GLOBAL STATUS LIKE '" + name + "'");
  return rows.empty() ? 0 : std::atol(rows[0][1].value_or("0").c_str());
}

bool GaleraNode::syncedInClusterOf(long size) const {
  TestDatabase db(socket, environmentValue("ZARNIK_CLUSTER_USER"),
                  environmentValue("ZARNIK_CLUSTER_PASSWORD"));
  const auto rows = db.query(
      "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME IN ('WSREP_LOCAL_STATE_COMMENT', 'WSREP_CLUSTER_SIZE') ORDER BY VARIABLE_NAME");
  return rows.size() == 2 && rows[0][1] == std::to_string(size) && rows[1][1] == "Synced";
}
