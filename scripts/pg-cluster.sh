#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and benchmarks.
#   scripts/pg-cluster.sh start DIR   creates (unless DIR holds one already) and
#                                     starts a cluster in DIR on a free loopback
#                                     port; prints its URI
#   scripts/pg-cluster.sh standby PRIMARY_DIR DIR [sync]
#                                     makes DIR a streaming hot standby of the
#                                     cluster in PRIMARY_DIR (pg_basebackup -R)
#                                     and starts it; prints its URI. With sync,
#                                     it is made the primary's synchronous
#                                     standby, as sync does
#   scripts/pg-cluster.sh sync PRIMARY_DIR DIR
#                                     the primary waits for the standby in DIR
#                                     (its synchronous_standby_names, reloaded)
#                                     until that one is seen synchronous
#   scripts/pg-cluster.sh async PRIMARY_DIR
#                                     the primary waits for no standby again
#   scripts/pg-cluster.sh stop DIR    stops it (DIR is left for the caller)
# PG_CLUSTER_PROFILE=bench sizes the server for a register of a million
# entries (see service/README.md); the default stays small for tests.
# initdb refuses to run as root, so as root the cluster belongs to the
# postgres user (or nobody when that user does not exist).
set -euo pipefail

usage="usage: $0 start|stop DIR, $0 standby PRIMARY_DIR DIR [sync], $0 sync PRIMARY_DIR DIR or $0 async PRIMARY_DIR"
cmd=${1:-}; dir=${2:-}
case "$cmd" in standby|sync) primary=${2:-}; dir=${3:-};; async) primary=${2:-};; esac
if [ -z "$cmd" ] || [ -z "$dir" ]; then echo "$usage" >&2; exit 2; fi
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ]; then echo "PostgreSQL server binaries not found (install postgresql)" >&2; exit 1; fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    local user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

# Server settings: -c options for postgres.
settings=(-c listen_addresses=127.0.0.1 -c max_connections=200)
if [ "${PG_CLUSTER_PROFILE:-}" = bench ]; then
  # Room for the side table's index and the trigram index in memory, and
  # for every search and writer connection of a few instances.
  settings=(-c listen_addresses=127.0.0.1 -c max_connections=400 -c shared_buffers=2GB
            -c effective_cache_size=6GB -c work_mem=16MB -c maintenance_work_mem=1GB
            -c max_wal_size=8GB -c checkpoint_timeout=15min -c random_page_cost=1.1
            -c wal_compression=lz4 -c wal_init_zero=off)
fi

# Starts the cluster in $data on a free port, recording it in $dir/port.
start_server() {
  # A port nobody answers on; if another process takes it first, the
  # server fails to start and the next candidate is tried.
  local attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    # A cluster started before keeps its port where it can: a standby made
    # of it names that port.
    if [ "$attempt" = 1 ] && [ -f "$dir/port" ]; then port=$(cat "$dir/port"); fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    # fsync stays on so durability behaves as in production.
    if as_owner "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -o "-p $port -k $dir ${settings[*]}" start >/dev/null; then
      echo "$port" >"$dir/port"
      return 0
    fi
  done
  cat "$dir/server.log" >&2
  return 1
}

# DIR made absolute and given to the cluster's owner; $data is its data folder.
prepare_dir() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  data="$dir/data"
  if [ "$(id -u)" -eq 0 ]; then
    local user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    chown "$user" "$dir"
  fi
}

# The name a standby in DIR gives the primary (its application_name).
standby_name() { basename "$1" | tr -c 'a-z0-9_\n' _; }

# SQL on the primary in $primary.
on_primary() { "$bin/psql" -h 127.0.0.1 -p "$(cat "$primary/port")" -U postgres -d postgres -Atqc "$1"; }

# The primary waits for the standby named $1 (none if empty): every commit
# at synchronous_commit on or above, until it has that standby's answer.
# Waits until the primary sees it so (at most a minute).
set_synchronous() {
  local _
  on_primary "ALTER SYSTEM SET synchronous_standby_names = '$1'" >/dev/null
  on_primary "SELECT pg_reload_conf()" >/dev/null
  [ -z "$1" ] && return 0
  for _ in $(seq 600); do
    [ "$(on_primary "SELECT count(*) FROM pg_stat_replication WHERE application_name = '$1' AND sync_state = 'sync'")" = 1 ] \
      && return 0
    sleep 0.1
  done
  echo "the standby $1 did not become synchronous" >&2; return 1
}

case "$cmd" in
  standby)
    prepare_dir
    if [ ! -f "$data/PG_VERSION" ]; then
      # initdb's trust rules admit replication connections from loopback.
      as_owner "$bin/pg_basebackup" -D "$data" -R -X stream -c fast -h 127.0.0.1 -p "$(cat "$primary/port")" \
        -U postgres >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
      # Named to the primary, which lists its synchronous standbys by name.
      conninfo=$(sed -n "s/^primary_conninfo = '\(.*\)'\$/\1/p" "$data/postgresql.auto.conf" | tail -1)
      echo "primary_conninfo = '$conninfo application_name=$(standby_name "$dir")'" >>"$data/postgresql.auto.conf"
    fi
    start_server || exit 1
    if [ "${4:-}" = sync ]; then set_synchronous "$(standby_name "$dir")" || exit 1; fi
    echo "postgresql://postgres@127.0.0.1:$port/postgres"
    ;;
  sync)
    dir=$(cd "$dir" && pwd)
    set_synchronous "$(standby_name "$dir")"
    ;;
  async)
    set_synchronous ""
    ;;
  start)
    prepare_dir
    # A DIR that already holds a cluster (a benchmark's kept database) is
    # started again as it is.
    if [ ! -f "$data/PG_VERSION" ]; then
      as_owner "$bin/initdb" -D "$data" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    start_server || exit 1
    echo "postgresql://postgres@127.0.0.1:$port/postgres"
    ;;
  stop)
    if [ -d "$dir/data" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null; fi
    ;;
  *)
    echo "$usage" >&2; exit 2;;
esac
