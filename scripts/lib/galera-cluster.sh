# A throwaway three-node MariaDB Galera Cluster on 127.0.0.1 for the cluster
# tests. Each node has its own folder with its data and temporary folder, its
# own socket, client port, group-communication port (gmcast.listen_addr), IST
# port and SST port. Node 1 founds the cluster; nodes 2 and 3 join it one
# after the other and receive their data by rsync. In front of the cluster
# runs HAProxy (TCP mode), as a load balancer is deployed before Galera:
# node 1 as its server, nodes 2 and 3 as backups, each checked every half
# second. Source this file, then
#   galera_start DIR    start the cluster with its files under DIR (created;
#                       its parents must be searchable by user mysql)
#   galera_client N ARGS  the mariadb client as node N's root
#   galera_stop         stop HAProxy and every node by its pid (idempotent)
# galera_start waits until all three nodes are Synced in a cluster of size 3
# and exports, for N = 1, 2, 3, ZARNIK_CLUSTER_NODEN_SOCKET,
# ZARNIK_CLUSTER_NODEN_PORT, ZARNIK_CLUSTER_NODEN_PID and
# ZARNIK_CLUSTER_NODEN_RESTART (a script that starts node N again, joining
# the cluster, and prints its new pid: for a test that killed it), and
# ZARNIK_CLUSTER_HAPROXY_PORT, ZARNIK_CLUSTER_USER and
# ZARNIK_CLUSTER_PASSWORD, an account with every right on every node. On a
# failure it stops what it started and returns 1.
#
# Run as root, the nodes run as user mysql: a joining node's rsync daemon
# drops to nobody and could not write a data folder that root owns.

GALERA_PROVIDER=/usr/lib/galera/libgalera_smm.so
GALERA_USER=zarnik
# The password holds an apostrophe and a backslash on purpose, like the one
# of the single test server.
GALERA_PASSWORD="Kst'Wechsel\\2026"

GALERA_PIDS=()  # each node's mariadbd
GALERA_JOBS=()  # the subshell that waits for it
GALERA_HAPROXY_PID=
_galera_ports=()

# Appends to _galera_ports a free loopback port that it does not hold yet.
_galera_port() {
  local port
  for _ in $(seq 1 500); do
    port=$(( (RANDOM % 30000) + 20000 ))
    case " ${_galera_ports[*]-} " in *" $port "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      _galera_ports+=("$port")
      return 0
    fi
  done
  echo "no free loopback port" >&2
  return 1
}

# True while process pid runs (a process that has ended but is not yet
# reaped does not count).
_galera_alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

galera_client() {
  local node=$1
  shift
  mariadb --no-defaults --socket="$GALERA_DIR/node$node/mariadb.sock" --user=root "$@"
}

# The value of a wsrep status variable on node N; empty when it does not answer.
_galera_status() {
  galera_client "$1" --batch --skip-column-names \
    -e "SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null | awk '{print $2}'
}

# Waits until node N is Synced and sees a cluster of at least size nodes.
_galera_wait_synced() {
  local node=$1 size=$2 pid=${GALERA_JOBS[$(($1 - 1))]}
  for _ in $(seq 1 480); do
    if [ "$(_galera_status "$node" wsrep_local_state_comment)" = Synced ] &&
      [ "$(_galera_status "$node" wsrep_cluster_size)" -ge "$size" ] 2>/dev/null; then
      return 0
    fi
    if ! _galera_alive "$pid"; then
      echo "galera node $node stopped while starting:" >&2
      tail -n 40 "$GALERA_DIR/node$node/error.log" >&2
      return 1
    fi
    sleep 0.25
  done
  echo "galera node $node is not Synced after 120 s:" >&2
  tail -n 40 "$GALERA_DIR/node$node/error.log" >&2
  return 1
}

# Prints, one word a line, the command that starts node N; members is the
# gcomm address list (empty for the founder).
_galera_node_command() {
  local node=$1 members=$2
  local dir=$GALERA_DIR/node$node
  local runas=--user="$(id -un)"
  [ "$(id -u)" -eq 0 ] && runas=--user=mysql
  printf '%s\n' mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" "$runas" \
    --socket="$dir/mariadb.sock" --port="${_galera_node_port[$node]}" --bind-address=127.0.0.1 \
    --pid-file="$dir/mariadb.pid" --log-error="$dir/error.log" \
    --lower_case_table_names=1 --innodb_buffer_pool_size=32M --innodb_log_file_size=16M \
    --skip-name-resolve --binlog_format=ROW --innodb_autoinc_lock_mode=2 \
    --wsrep_on=ON --wsrep_provider="$GALERA_PROVIDER" \
    --wsrep_cluster_name="$GALERA_NAME" --wsrep_cluster_address="gcomm://$members" \
    --wsrep_node_name="node$node" --wsrep_node_address=127.0.0.1 \
    --wsrep_sst_method=rsync --wsrep_sst_receive_address="127.0.0.1:${_galera_sst_port[$node]}" \
    --wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:${_galera_group_port[$node]};ist.recv_addr=127.0.0.1:${_galera_ist_port[$node]};gcache.size=64M"
  [ -n "$members" ] || echo --wsrep-new-cluster
}

# Starts node N; members is the gcomm address list (empty for the founder).
_galera_start_node() {
  local node=$1 members=$2
  local dir=$GALERA_DIR/node$node
  local command
  mapfile -t command < <(_galera_node_command "$node" "$members")
  # The node runs under a subshell that waits for it, so that a node a test
  # kills ends a job that exits normally (the shell reports a job killed by
  # a signal on the terminal). Its own session, so that a stop by the
  # node's pid also reaches the rsync daemon and SST scripts it starts.
  rm -f "$dir/node.pid"
  (
    TMPDIR="$dir/tmp" setsid "${command[@]}" </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/node.pid.new" && mv "$dir/node.pid.new" "$dir/node.pid"
    wait $!
  ) 2>/dev/null &
  GALERA_JOBS[$((node - 1))]=$!
  local i
  for i in $(seq 1 200); do
    [ -s "$dir/node.pid" ] && break
    sleep 0.05
  done
  GALERA_PIDS[$((node - 1))]=$(cat "$dir/node.pid" 2>/dev/null || echo 0)
}

# Writes the script that starts node N again, joining the cluster through
# every node's address, for a test that killed it. It records the new pid
# in restarted.pid, where galera_stop finds it, and prints it.
_galera_write_restart() {
  local node=$1 members=$2
  local dir=$GALERA_DIR/node$node
  local command
  mapfile -t command < <(_galera_node_command "$node" "$members")
  {
    echo '#!/bin/bash'
    printf 'TMPDIR=%q setsid' "$dir/tmp"
    printf ' %q' "${command[@]}"
    echo ' </dev/null >/dev/null 2>&1 &'
    printf 'echo $! >%q\n' "$dir/restarted.pid"
    echo 'echo $!'
  } >"$dir/restart"
  chmod 755 "$dir/restart"
}

# HAProxy on a free loopback port in front of the three nodes: node 1 the
# server, nodes 2 and 3 backups (the first that is up takes the
# connections), each checked by a TCP connect every half second and taken
# out after two failures. Its client and server time-outs are longer than
# any statement of a run; it runs in the foreground of a job of its own.
_galera_start_haproxy() {
  _galera_port || return 1
  GALERA_HAPROXY_PORT=${_galera_ports[-1]}
  cat >"$GALERA_DIR/haproxy.cfg" <<CFG
global
  maxconn 256

defaults
  mode tcp
  timeout connect 2s
  timeout client 1h
  timeout server 1h
  retries 3
  option redispatch

listen galera
  bind 127.0.0.1:$GALERA_HAPROXY_PORT
  balance first
  default-server check inter 500ms fall 2 rise 2
  server node1 127.0.0.1:${_galera_node_port[1]}
  server node2 127.0.0.1:${_galera_node_port[2]} backup
  server node3 127.0.0.1:${_galera_node_port[3]} backup
CFG
  haproxy -db -f "$GALERA_DIR/haproxy.cfg" </dev/null >"$GALERA_DIR/haproxy.log" 2>&1 &
  GALERA_HAPROXY_PID=$!
  local i
  for i in $(seq 1 120); do
    (exec 3<>"/dev/tcp/127.0.0.1/$GALERA_HAPROXY_PORT") 2>/dev/null && return 0
    kill -0 "$GALERA_HAPROXY_PID" 2>/dev/null || break
    sleep 0.25
  done
  echo "haproxy did not start:" >&2
  cat "$GALERA_DIR/haproxy.log" >&2
  return 1
}

galera_start() {
  GALERA_DIR=$1
  GALERA_NAME=zarnik-test-$$-$RANDOM
  GALERA_PIDS=()
  GALERA_JOBS=()
  _galera_ports=()
  declare -gA _galera_node_port=() _galera_group_port=() _galera_ist_port=() _galera_sst_port=()
  [ -x "$GALERA_PROVIDER" ] || [ -f "$GALERA_PROVIDER" ] || {
    echo "no Galera provider at $GALERA_PROVIDER (Debian package galera-4)" >&2
    return 1
  }
  local node
  for node in 1 2 3; do
    mkdir -p "$GALERA_DIR/node$node/data" "$GALERA_DIR/node$node/tmp"
    _galera_port && _galera_port && _galera_port && _galera_port || return 1
    _galera_node_port[$node]=${_galera_ports[-4]}
    _galera_group_port[$node]=${_galera_ports[-3]}
    _galera_ist_port[$node]=${_galera_ports[-2]}
    _galera_sst_port[$node]=${_galera_ports[-1]}
  done
  chmod 755 "$GALERA_DIR"
  local owner
  owner=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    owner=mysql
    chown -R mysql:mysql "$GALERA_DIR"
  fi
  TMPDIR="$GALERA_DIR/node1/tmp" mariadb-install-db --no-defaults --datadir="$GALERA_DIR/node1/data" \
    --user="$owner" --auth-root-authentication-method=normal --skip-test-db \
    --tmpdir="$GALERA_DIR/node1/tmp" >"$GALERA_DIR/install.log" 2>&1 || {
    cat "$GALERA_DIR/install.log" >&2
    return 1
  }

  _galera_start_node 1 ""
  _galera_wait_synced 1 1 || { galera_stop; return 1; }
  # The account exists before the others join: they receive it with the data.
  local quoted=${GALERA_PASSWORD//\\/\\\\}
  quoted=${quoted//\'/\\\'}
  galera_client 1 <<SQL || { galera_stop; return 1; }
CREATE USER '$GALERA_USER'@'localhost' IDENTIFIED BY '$quoted';
CREATE USER '$GALERA_USER'@'127.0.0.1' IDENTIFIED BY '$quoted';
GRANT ALL ON *.* TO '$GALERA_USER'@'localhost';
GRANT ALL ON *.* TO '$GALERA_USER'@'127.0.0.1';
SQL
  local members="127.0.0.1:${_galera_group_port[1]}"
  # One joiner at a time: node 1 is the only donor and serves one transfer.
  for node in 2 3; do
    _galera_start_node "$node" "$members"
    _galera_wait_synced "$node" "$node" || { galera_stop; return 1; }
    members="$members,127.0.0.1:${_galera_group_port[$node]}"
  done
  for node in 1 2 3; do
    _galera_wait_synced "$node" 3 || { galera_stop; return 1; }
    _galera_write_restart "$node" "$members"
    export "ZARNIK_CLUSTER_NODE${node}_SOCKET=$GALERA_DIR/node$node/mariadb.sock"
    export "ZARNIK_CLUSTER_NODE${node}_PORT=${_galera_node_port[$node]}"
    export "ZARNIK_CLUSTER_NODE${node}_PID=${GALERA_PIDS[$((node - 1))]}"
    export "ZARNIK_CLUSTER_NODE${node}_RESTART=$GALERA_DIR/node$node/restart"
  done
  _galera_start_haproxy || { galera_stop; return 1; }
  export ZARNIK_CLUSTER_HAPROXY_PORT=$GALERA_HAPROXY_PORT
  export ZARNIK_CLUSTER_USER=$GALERA_USER ZARNIK_CLUSTER_PASSWORD=$GALERA_PASSWORD
}

# Stops the node that a test started again (restarted.pid), if it runs.
_galera_stop_restarted() {
  local file=$1 pid
  pid=$(cat "$file" 2>/dev/null) || return 0
  rm -f "$file"
  _galera_alive "$pid" || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 240); do
    _galera_alive "$pid" || return 0
    sleep 0.25
  done
  kill -9 -- "-$pid" 2>/dev/null || true
}

galera_stop() {
  if [ -n "$GALERA_HAPROXY_PID" ]; then
    kill "$GALERA_HAPROXY_PID" 2>/dev/null || true
    wait "$GALERA_HAPROXY_PID" 2>/dev/null || true
    GALERA_HAPROXY_PID=
  fi
  [ ${#GALERA_JOBS[@]} -gt 0 ] || return 0
  local index
  # A node's pid is its own as long as the subshell waiting for it runs.
  for index in "${!GALERA_JOBS[@]}"; do
    _galera_alive "${GALERA_JOBS[$index]}" && { kill "${GALERA_PIDS[$index]}" 2>/dev/null || true; }
  done
  for index in "${!GALERA_JOBS[@]}"; do
    for _ in $(seq 1 240); do
      _galera_alive "${GALERA_JOBS[$index]}" || break
      sleep 0.25
    done
    # A node that did not stop, and what is left of its session.
    _galera_alive "${GALERA_JOBS[$index]}" && { kill -9 -- "-${GALERA_PIDS[$index]}" 2>/dev/null || true; }
    wait "${GALERA_JOBS[$index]}" 2>/dev/null || true
    _galera_stop_restarted "$GALERA_DIR/node$((index + 1))/restarted.pid"
  done
  GALERA_PIDS=()
  GALERA_JOBS=()
}
