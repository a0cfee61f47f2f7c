#!/usr/bin/env bash
# Search attacks on loopback beside two innocent clients: their latency,
# what the attacks were answered, and the service's memory. Prints;
# asserts nothing. Each phase starts the service afresh.
#   bench/service/attack.sh [ENTRIES]     (default 1000000)
# PROGRAM=path runs another build of parvellan-register (to compare);
# BENCH_SECONDS sets each phase's length (default 5); BENCH_ATTACKS=0 or
# BENCH_CLASSES=0 skips the attacks or the search classes; BENCH_CROWD=1 also
# runs each class with wrk from 64 connections (BENCH_CONNECTIONS), for
# BENCH_CROWD_SECONDS each (default 2). The generated store is the one
# run.sh keeps in build-bench/; BENCH_DATABASE=postgresql://... attacks that
# database instead (e.g. run.sh's cluster, its database "register").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
entries=${1:-1000000}
dur=${BENCH_SECONDS:-5}
build="$root/build-bench"

cmake -S "$root" -B "$build" -G Ninja -DPARVELLAN_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" -j2 parvellan-register service-bench-generate service-bench-attack >/dev/null
program=${PROGRAM:-$build/service/parvellan-register}

work=$(mktemp -d /tmp/parvellan-attack-XXXXXX)
service_pid=
cleanup() { [ -z "$service_pid" ] || { kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; } || true; rm -rf "$work"; }
trap cleanup EXIT

ncpu=$(nproc)
if [ "$ncpu" -ge 4 ]; then server_cpus=0,1; client_cpus=2,3; else server_cpus=0-$((ncpu-1)); client_cpus=$server_cpus; fi
# BENCH_CPUS=S,S:C,C moves them (a shared machine), as in run.sh.
if [ -n "${BENCH_CPUS:-}" ]; then IFS=: read -r server_cpus client_cpus _ <<<"$BENCH_CPUS"; fi

store="$build/bench-store-$entries.db"
database=${BENCH_DATABASE:-sqlite:$store}
if [ -z "${BENCH_DATABASE:-}" ] && [ ! -f "$store" ]; then
  echo "generating $entries entries (once) ..."
  "$build/bench/service/service-bench-generate" "$store.tmp" "$entries"
  mv "$store.tmp" "$store"; rm -f "$store.tmp-wal" "$store.tmp-shm"
fi
code=$(tr -dc A-Za-z0-9 </dev/urandom | head -c 16 || true)
printf '%s\n' "$code" >"$work/code"

# phase TITLE ATTACK CONNECTIONS ADDRESSES [service flags...]
phase() {
  local title=$1 attack=$2 conns=$3 addrs=$4; shift 4
  : >"$work/service.out"
  taskset -c "$server_cpus" "$program" --port 0 --database "$database" --access-code-file "$work/code" \
    --max-connections-per-address 0 "$@" >"$work/service.out" 2>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.1; done
  local port; port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/service.out")
  # A first second warms the store's connections and the OS page cache.
  taskset -c "$client_cpus" "$build/bench/service/service-bench-attack" "$port" "$code" "$service_pid" 1 none 0 1 >/dev/null
  printf '%s\n    ' "$title"
  taskset -c "$client_cpus" "$build/bench/service/service-bench-attack" "$port" "$code" "$service_pid" "$dur" \
    "$attack" "$conns" "$addrs"
  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=
}

echo "store: $database, $entries entries; server CPUs $server_cpus, clients CPUs $client_cpus; ${dur}s a phase; $program"
echo "two innocent clients from 127.0.0.1 search \"店\", \"rude price\", \"shop\", \"黑店\", \"老闆態\" in turn; page cache off unless said"
if [ "${BENCH_ATTACKS:-1}" != 0 ]; then
phase "no attack" none 0 1 --page-cache 0
phase "16 KiB texts of common words, 4 connections from one address" long:16000 4 1 --page-cache 0
phase "16 KiB texts of common words, 16 connections from one address" long:16000 16 1 --page-cache 0
phase "200 characters of common words, 4 connections from one address" long:200 4 1 --page-cache 0
phase "200 characters of common words, 16 connections from 4 addresses" long:200 16 4 --page-cache 0
phase "\"ID-1234\", 16 connections from one address" text:ID-1234 16 1 --page-cache 0
phase "16 KiB texts, 16 connections, --search-slots 0" long:16000 16 1 --page-cache 0 --search-slots 0
phase "empty search pages 1, 2, 3, ... with --page-size 1000, page cache on, 4 connections" pages 4 1 --page-size 1000
fi

# What each search class costs one connection on its own (classes.txt).
if [ "${BENCH_CLASSES:-1}" != 0 ]; then
  : >"$work/service.out"
  taskset -c "$server_cpus" "$program" --port 0 --database "$database" --access-code-file "$work/code" \
    --page-cache 0 >"$work/service.out" 2>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.1; done
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/service.out")
  echo "search classes, one connection, one request after the other, page cache off:"
  taskset -c "$client_cpus" "$build/bench/service/service-bench-attack" "$port" "$code" "$service_pid" \
    "${BENCH_CLASS_SECONDS:-0.3}" classes 0 0 <"$here/classes.txt"
  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=
fi

# Each class again from many connections at once: its rate and p99.
if [ "${BENCH_CROWD:-0}" != 0 ]; then
  conns=${BENCH_CONNECTIONS:-64}
  : >"$work/service.out"
  taskset -c "$server_cpus" "$program" --port 0 --database "$database" --access-code-file "$work/code" \
    --max-connections-per-address 0 --page-cache 0 >"$work/service.out" 2>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.1; done
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/service.out")
  url="http://127.0.0.1:$port/BlackShopService/GetALLBlackShop_V1.php"
  echo "search classes, $conns connections (wrk), page cache off:"
  export CODE=$code
  while IFS=$'\t' read -r page text; do
    case $page in '#'* | '') continue ;; esac
    out=$(SEARCH="$text" PAGE="$page" taskset -c "$client_cpus" wrk -t2 -c"$conns" -d"${BENCH_CROWD_SECONDS:-2}s" \
      --latency -s "$here/list.lua" "$url" 2>&1)
    printf '  %-44s %8.0f req/s   p50 %8s   p99 %8s%s\n' "\"${text:0:40}\"$([ "$page" = 1 ] || echo " page $page")" \
      "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
      "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
      "$(awk '/Non-2xx/ {print "   non-2xx: " $NF}' <<<"$out")"
  done <"$here/classes.txt"
  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=
fi
