// The three-node Galera cluster that scripts/test --cluster starts
// (scripts/lib/galera-cluster.sh), seen from the tests: each node's socket
// and server pid from the environment, connections to a given node, and the
// waits that make what one node committed visible on another.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_database.h"

// True when the script has started a cluster for this run.
bool clusterAvailable();

// Skips the test without a cluster, or fails it when the run requires one.
#define REQUIRE_CLUSTER()                                                                  \
  do {                                                                                     \
    if (!clusterAvailable()) {                                                             \
      if (std::getenv("ZARNIK_REQUIRE_CLUSTER") != nullptr) FAIL() << "no Galera cluster"; \
      GTEST_SKIP() << "no Galera cluster (run scripts/test --cluster)";                    \
    }                                                                                      \
  } while (false)

struct GaleraNode {
  int number = 0;  // 1, 2 or 3
  std::string socket;
  int port = 0;
  pid_t pid = -1;
  std::string restartScript;

  // Starts the node again after a test killed it, joining the cluster, and
  // takes its new pid. Waits until it is Synced; false when it does not get
  // there.
  bool restart();

  // A connection as the cluster's test user that reads with causal
  // consistency (wsrep_sync_wait): it sees every transaction that any node
  // committed before the read.
  std::unique_ptr<TestDatabase> connect() const;
  // The environment entries that lead the program's connection here.
  std::vector<std::pair<std::string, std::string>> environment() const;
  // A configuration file text for the program, for the test tenant database.
  std::string configFileText() const;
  // A global status value of the node; 0 when it has none.
  long status(const std::string& name) const;
  // Whether the node is Synced in a cluster of size nodes.
  bool syncedInClusterOf(long size) const;
};

// Node 1, 2 or 3 as the environment describes it.
GaleraNode galeraNode(int number);

// Nodes 1, 2 and 3, each Synced in a cluster of three, as every test finds
// them; a test expectation fails for a node that is not.
std::vector<GaleraNode> syncedGaleraNodes();

// The loopback port of HAProxy in front of the three nodes: node 1 its
// server, nodes 2 and 3 its backups.
int loadBalancerPort();

// The client port of the node that a new connection through HAProxy
// reaches; 0 when none is reached.
int portBehindLoadBalancer();
