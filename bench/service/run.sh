#!/usr/bin/env bash
# Load figures for the register service on loopback. Prints; asserts nothing.
#   bench/service/run.sh [ENTRIES]     (default 1000000)
# The server side gets two CPUs, wrk two others. The generated store is kept
# in build-bench/ and reused by later runs; the reports a run adds do not
# stay in it, so every run measures the register it was made with.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/shared.sh"
entries=${1:-1000000}
dur=${BENCH_SECONDS:-4}
conns=${BENCH_CONNECTIONS:-64}
build="$root/build-bench"

# wrk, nginx and PostgreSQL come with the test tools.
bash "$root/scripts/install-deps.sh" --with-tests
cmake -S "$root" -B "$build" -G Ninja -DPARVELLAN_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" -j2 parvellan-register service-bench-generate service-bench-idle service-bench-form >/dev/null

work=$(mktemp -d /tmp/parvellan-bench-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

ncpu=$(nproc)
if [ "$ncpu" -ge 4 ]; then server_cpus=0,1; client_cpus=2,3; else server_cpus=0-$((ncpu-1)); client_cpus=$server_cpus; fi
# A PostgreSQL standby gets two CPUs of its own where there are six.
if [ "$ncpu" -ge 6 ]; then standby_cpus=4,5; else standby_cpus=$server_cpus; fi
# BENCH_CPUS=S,S:C,C:B,B moves them (a shared machine).
if [ -n "${BENCH_CPUS:-}" ]; then IFS=: read -r server_cpus client_cpus standby_cpus <<<"$BENCH_CPUS"; fi

store="$build/bench-store-$entries.db"
if [ ! -f "$store" ]; then
  echo "generating $entries entries (once) ..."
  "$build/bench/service/service-bench-generate" "$store.tmp" "$entries"
  mv "$store.tmp" "$store"; rm -f "$store.tmp-wal" "$store.tmp-shm"
fi

export CODE=$(tr -dc A-Za-z0-9 </dev/urandom | head -c 16)
printf '%s\n' "$CODE" >"$work/code"

# Until the service says where it listens: the first start on a store made
# by an older version may rebuild its indexes (minutes at a million
# entries). Exits if the service does.
await_listening() {
  local i
  for ((i = 0; i < 18000; i++)); do
    [ -s "$1" ] && return 0
    if ! kill -0 "$2" 2>/dev/null; then echo "the service did not start:" >&2; cat "${1%.out}.log" >&2; exit 1; fi
    if [ "$i" = 100 ]; then echo "  (the store is being opened; an upgrade may rebuild its indexes)"; fi
    sleep 0.1
  done
  echo "the service did not start within half an hour" >&2; exit 1
}

# The service writes the reports into a copy. A store made by an older
# version is upgraded in place first, by opening it once, so that the
# copies start at once.
run_store="$work/store.db"
: >"$work/upgrade.out"
taskset -c "$server_cpus" "$build/service/parvellan-register" --port 0 --database "sqlite:$store" \
  --access-code-file "$work/code" >"$work/upgrade.out" 2>"$work/upgrade.log" &
upgrade_pid=$!; pids+=($upgrade_pid)
await_listening "$work/upgrade.out" "$upgrade_pid"
kill "$upgrade_pid"; wait "$upgrade_pid" 2>/dev/null || true
cp "$store" "$run_store"

# All load comes from one address, hence no per-address connection cap;
# reports name their own addresses through the loopback "proxy", and the
# rate limits stay as they are by default.
start_service() {
  : >"$work/service.out"
  taskset -c "$server_cpus" "$build/service/parvellan-register" --port 0 --database "sqlite:$run_store" \
    --access-code-file "$work/code" --trusted-proxy 127.0.0.1 --max-connections-per-address 0 "$@" \
    >"$work/service.out" 2>"$work/service.log" &
  service_pid=$!
  pids+=($service_pid)
  await_listening "$work/service.out" "$service_pid"
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/service.out")
  url="http://127.0.0.1:$port/BlackShopService"
}

# "N req/s p99 X" from wrk's latency report.
measure() {
  local out; out=$(taskset -c "$client_cpus" wrk -t2 -c"$conns" -d"${dur}s" --latency "$@" 2>&1)
  local rps p99 non2xx
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  # insert.lua reports its answers: only "OK" counts as an insert.
  local oks; oks=$(awk '/^inserts ok:/ {printf "   OK %.0f/s (%d OK, %d other)", $3 / $7, $3, $5}' <<<"$out")
  printf '%10.0f req/s   p99 %8s%s%s\n' "$rps" "$p99" "${non2xx:+   non-2xx: $non2xx}" "$oks"
  echo "$rps" >"$work/last_rps"; echo "$p99" >"$work/last_p99"
  # The rates without the page cache are what PostgreSQL is set against.
  if [ -n "${record:-}" ]; then
    local r=$rps; [ -n "$oks" ] && r=$(awk '/^inserts ok:/ {printf "%.0f", $3 / $7}' <<<"$out")
    echo "$label $r" >>"$work/sqlite_rates"
  fi
}

# "   0.42 of SQLite" for the row just measured, from the same run's figures.
ratio() {
  awk -v l="$label" -v r="$1" '$1 == l { s = $2 } END { if (s > 0) printf "   %.2f of SQLite", r / s }' \
    "$work/sqlite_rates" 2>/dev/null
}

# nginx serving, as a static file, the page the empty search answers with:
# what the machine can do for an answer of that size.
start_nginx() {
  mkdir -p "$work/www" "$work/nginx"; chmod 755 "$work" "$work/www"
  cp "$1" "$work/www/page.txt"; chmod 644 "$work/www/page.txt"
  local try
  for try in $(seq 20); do
    nport=$(shuf -i 20000-32000 -n 1)
    cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx-access.log;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nport; root $work/www; location / { default_type text/plain; } }
}
CONF
    taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -g 'daemon off;' 2>/dev/null &
    nginx_pid=$!
    sleep 0.3
    if kill -0 "$nginx_pid" 2>/dev/null; then pids+=($nginx_pid); return; fi
  done
  echo "nginx did not start" >&2; exit 1
}

queries=("店" "老" "黑店" "價格" "老闆態" "shop" "rude price" "ab" "x" "zq" "不存在的")
searches() {
  local i=0
  for q in "${queries[@]}"; do
    label=q$((i++))
    printf "%-40s" "  search \"$q\" ($(printf %s "$q" | LC_ALL=C.UTF-8 wc -m) chars):"
    SEARCH="$q" ${measure_fn:-measure} -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
  done
  label=page500
  printf '%-40s' "  empty search, page 500:"; SEARCH="" PAGE=500 ${measure_fn:-measure} -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
}

# A common word after the report runs: their entries ("BENCH SHOP ...,
# generated by the insert benchmark, number N") hold most of its pieces
# without holding it, which is what a burst of similar reports does to the
# plans that walk the newest entries.
after_reports() {
  label=after_reports
  printf '%-40s' "  search \" shop \" after the reports:"
  SEARCH=" shop " ${measure_fn:-measure} -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
}

# Reports to each service URL first, as long as a run: on PostgreSQL the
# first seconds of reports after a start (of the cluster too) are slower
# than every later one: each page a report writes is written whole to the
# WAL the first time after the start's checkpoint, and the pages that the
# searches did not read come from disk. Measured at 1M entries after one
# second of it: the next 4 s at p99 205-282 ms, every later run 61-89 ms.
warm_reports() {
  local u ws=() k=0
  for u in "$@"; do
    BENCH_RUN=9$((k++)) taskset -c "$client_cpus" wrk -t1 -c$((conns / $#)) -d"${dur}s" -s "$here/insert.lua" "$u/InsertShopDetail.php" \
      >/dev/null 2>&1 &
    ws+=($!)
  done
  wait "${ws[@]}"
}

echo "form decoding (one thread, no network):"
taskset -c "${server_cpus%%,*}" "$build/bench/service/service-bench-form"
echo "store: $entries entries; $conns connections, ${dur}s per run; server CPUs $server_cpus, wrk CPUs $client_cpus"
echo "default settings (repeated pages come from the page cache):"
start_service
curl -s -d "SearchText=&CurrentPage=1&PassCode=$CODE" "$url/GetALLBlackShop_V1.php" >"$work/page.txt"
start_nginx "$work/page.txt"
# A second of each first: the first run after a start otherwise pays for
# opening store connections and filling caches.
for target in "-s $here/list.lua $url/GetALLBlackShop_V1.php" "http://127.0.0.1:$nport/page.txt"; do
  SEARCH="" taskset -c "$client_cpus" wrk -t2 -c"$conns" -d1s $target >/dev/null 2>&1
done
printf '%-40s' "  empty search:"; SEARCH="" measure -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
service_rps=$(cat "$work/last_rps"); service_p99=$(cat "$work/last_p99")
printf '%-40s' "  nginx, the same $(stat -c %s "$work/page.txt") bytes (GET):"; measure "http://127.0.0.1:$nport/page.txt"
awk -v s="$service_rps" -v n="$(cat "$work/last_rps")" -v sp="$service_p99" -v np="$(cat "$work/last_p99")" \
  'BEGIN { printf "  empty-search list / nginx static: %.2f (p99 %s against %s)\n", s / n, sp, np }'
kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true
# The same beside idle keep-alive connections, each opened again when the
# service closes it for idling.
idle=${BENCH_IDLE_CONNECTIONS:-2000}
# Made here, not by the redirection below, which runs after the wait may begin.
: >"$work/idle.out"
taskset -c "$client_cpus" "$build/bench/service/service-bench-idle" "$port" "$idle" \
  /BlackShopService/GetALLBlackShop_V1.php "SearchText=&CurrentPage=1&PassCode=$CODE" >"$work/idle.out" &
idle_pid=$!; pids+=($idle_pid)
for _ in $(seq 100); do grep -q ready "$work/idle.out" && break; sleep 0.1; done
printf '%-40s' "  empty search, $idle idle beside:"; SEARCH="" measure -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
awk -v a="$(cat "$work/last_rps")" -v b="$service_rps" -v n="$idle" \
  'BEGIN { printf "  active rate beside %d idle connections: %.2f of the rate without\n", n, a / b }'
kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true
searches
warm_reports "$url"; printf '%-40s' "  insert (durable, group commit):"; measure -s "$here/insert.lua" "$url/InsertShopDetail.php"
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true

echo "page cache off (every request runs its query on the indexes):"
start_service --page-cache 0
record=1
label=empty; printf '%-40s' "  empty search:"; SEARCH="" measure -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
searches
label=insert; warm_reports "$url"; printf '%-40s' "  insert (durable, group commit):"; measure -s "$here/insert.lua" "$url/InsertShopDetail.php"
after_reports
record=
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true

# ---- PostgreSQL: the same runs against two service instances on one
# database, wrk's connections split between them, then again with a second
# machine: a streaming hot standby with two instances of its own searching
# it (reports still on the primary). The cluster and its generated
# database are kept in build-bench/ like the SQLite store; the standby is
# made anew from it each run and removed after it (it is a copy of the
# whole database). The server side (PostgreSQL and both instances) gets the
# same two CPUs as SQLite, the standby's machine two of its own.
# BENCH_POSTGRES=0 skips this block.
postgres_block() {
  local pg_uri db_uri standby_uri
  pgdir="$build/pg-bench-$entries"; sbdir="$build/pg-bench-$entries-standby"
  mkdir -p "$pgdir"; chmod 755 "$pgdir"
  export PG_CLUSTER_PROFILE=bench
  pg_uri=$(bash "$root/scripts/pg-cluster.sh" start "$pgdir")
  # The kept cluster waits for no standby, even after a run that stopped
  # before it could say so: the standby is gone.
  bash "$root/scripts/pg-cluster.sh" async "$pgdir"
  first_new=  # global: the exit trap may call pg_stop after this function returned
  pg_stop() {
    bash "$root/scripts/pg-cluster.sh" async "$pgdir" >/dev/null 2>&1 || true
    bash "$root/scripts/pg-cluster.sh" stop "$sbdir" >/dev/null 2>&1 || true
    rm -rf "$sbdir"
    if [ -n "${first_new:-}" ]; then
      echo "deleting the reports' entries (from id $first_new on), then vacuuming ..."
      pg_forget_from "$db_uri" "$first_new" >/dev/null || echo "could not delete them: the store keeps the entries from id $first_new on" >&2
      first_new=
    fi
    bash "$root/scripts/pg-cluster.sh" stop "$pgdir" >/dev/null 2>&1 || true
  }
  trap 'cleanup; pg_stop' EXIT
  db_uri="${pg_uri%/postgres}/register"
  if [ "$(psql "$db_uri" -Atc "SELECT coalesce(max(id), 0) >= $entries FROM entries" 2>/dev/null)" != t ]; then
    echo "generating $entries entries in PostgreSQL (once) ..."
    psql "$pg_uri" -qc "DROP DATABASE IF EXISTS register" -c "CREATE DATABASE register" >/dev/null
    "$build/bench/service/service-bench-generate" "$db_uri" "$entries"
  fi
  first_new=$(($(psql "$db_uri" -Atc "SELECT coalesce(max(id), 0) FROM entries") + 1))
  # Backends inherit the postmaster's CPUs; the ones already running are
  # moved as well.
  pin_cluster() {
    local master p; master=$(head -1 "$1/data/postmaster.pid")
    for p in $master $(pgrep -P "$master"); do taskset -a -p -c "$2" "$p" >/dev/null; done
  }
  pin_cluster "$pgdir" "$server_cpus"

  local urls=() pg_pids=() i
  # Two more instances on the CPUs $1, with the flags that follow.
  start_two() {
    local cpus=$1 n; shift
    for i in 1 2; do
      n=${#urls[@]}
      : >"$work/pg$n.out"
      taskset -c "$cpus" "$build/service/parvellan-register" --port 0 --database "$db_uri" "$@" \
        --access-code-file "$work/code" --trusted-proxy 127.0.0.1 --max-connections-per-address 0 \
        >"$work/pg$n.out" 2>"$work/pg$n.log" &
      pg_pids+=($!); pids+=($!)
      await_listening "$work/pg$n.out" "${pg_pids[-1]}"
      urls+=("http://127.0.0.1:$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/pg$n.out")/BlackShopService")
    done
    url=${urls[0]}  # searches() names paths under $url; measure_all maps them to every instance
  }
  stop_all() { for p in "${pg_pids[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done; urls=(); pg_pids=(); }
  pg_runs() {
    measure_fn=measure_all
    label=empty; printf '%-40s' "  empty search:"; SEARCH="" measure_all -s "$here/list.lua" "$url/GetALLBlackShop_V1.php"
    searches
    label=insert; warm_reports "${urls[@]}"; printf '%-40s' "  insert (durable, group commit):"; measure_all -s "$here/insert.lua" "$url/InsertShopDetail.php"
    after_reports
    measure_fn=
  }

  start_two "$server_cpus"  # the first start runs the schema's migrations
  echo "PostgreSQL, two service instances on one database (no page cache there):"
  alone=1 pg_runs
  stop_all

  # A deployment with a standby has a second machine: the standby and the
  # instances that search it share its CPUs, while the primary's machine
  # keeps its own two instances; reports go to the primary. The standby is
  # synchronous, so its searches need not ask the primary how far its WAL is
  # (read-after-write); reports then wait for it to apply them, and once
  # more with an asynchronous standby, where searches ask, for the price.
  # BENCH_STANDBY=async keeps it asynchronous throughout.
  local sync=sync
  if [ "${BENCH_STANDBY:-sync}" = async ]; then sync=; fi
  rm -rf "$sbdir"; mkdir -p "$sbdir"; chmod 755 "$sbdir"
  standby_uri=$(bash "$root/scripts/pg-cluster.sh" standby "$pgdir" "$sbdir" $sync)
  pin_cluster "$sbdir" "$standby_cpus"
  # Measured from a standby that has caught up (at most a minute's wait).
  local sb_db="${standby_uri%/postgres}/register" _
  for _ in $(seq 120); do
    [ "$(psql "$sb_db" -Atc "SELECT pg_last_wal_replay_lsn() >= '$(psql "$db_uri" -Atc "SELECT pg_current_wal_flush_lsn()")'")" = t ] && break
    sleep 0.5
  done
  start_two "$server_cpus"
  start_two "$standby_cpus" --read-database "$sb_db"
  echo "PostgreSQL on two machines: the primary and two instances (CPUs $server_cpus), a hot standby and two"
  echo "instances searching it (CPUs $standby_cpus); wrk's $conns connections split between all four;"
  if [ -n "$sync" ]; then echo "the standby synchronous (reports wait for it to apply them):"
  else echo "the standby asynchronous (each search asks the primary how far its WAL is):"; fi
  pg_runs
  if [ -n "$sync" ]; then
    bash "$root/scripts/pg-cluster.sh" async "$pgdir"
    label=insert; printf '%-40s' "  insert, the standby asynchronous:"; measure_all -s "$here/insert.lua" "$url/InsertShopDetail.php"
  fi
  stop_all
  pg_stop
}

# The connections split between the instances, their wrk processes spread
# over the client CPUs; the rates add up, the p99 is the worst of them.
# Each row ends with its ratio to SQLite's rate without the page cache, and
# past the first PostgreSQL block also to that block's rate.
# Each row also says how busy the server side's CPUs were and how much CPU
# the wrk processes took: which side a rate is bound by.
measure_all() {
  local args=("$@") target=${!#} cpus i waits=() n=${#urls[@]} before busy
  unset 'args[${#args[@]}-1]'
  IFS=, read -ra cpus <<<"$client_cpus"
  before=$(cpu_ticks "$server_cpus"; cpu_ticks "$standby_cpus")
  for ((i = 0; i < n; i++)); do
    BENCH_RUN=$i taskset -c "${cpus[$((i % ${#cpus[@]}))]}" bash -c 'TIMEFORMAT="wrk-cpu %U %S %R"; time "$@"' _ \
      wrk -t1 -c$((conns / n)) -d"${dur}s" --latency "${args[@]}" "${urls[$i]}${target#"${urls[0]}"}" \
      >"$work/wrk$i.out" 2>&1 &
    waits+=($!)
  done
  wait "${waits[@]}"
  busy=$( (echo "$before"; cpu_ticks "$server_cpus"; cpu_ticks "$standby_cpus"
    for ((i = 0; i < n; i++)); do cat "$work/wrk$i.out"; done) | awk -v sb="${alone:-two}" '
    NR <= 4 { t[NR] = $1; b[NR] = $2; next }
    /^wrk-cpu/ { c += $2 + $3; if ($4 > w) w = $4 }
    END {
      printf "   [busy: server %.0f%%", 100 * (b[3] - b[1]) / (t[3] - t[1])
      if (sb == "two") printf ", standby %.0f%%", 100 * (b[4] - b[2]) / (t[4] - t[2])
      printf "; wrk %.2f CPUs]", w ? c / w : 0
    }')
  for ((i = 0; i < n; i++)); do cat "$work/wrk$i.out"; done | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec/ { rps += $2 }
    $1 == "99%" { p = ms($2); if (p > p99) p99 = p }
    /Non-2xx/ { bad += $NF }
    /^inserts ok:/ { ok += $3; other += $5; secs = $7 }
    END {
      printf "%10.0f req/s   p99 %6.2fms", rps, p99
      if (bad) printf "   non-2xx: %d", bad
      if (secs) printf "   OK %.0f/s (%d OK, %d other)", ok / secs, ok, other
      print (secs ? ok / secs : rps) > "'"$work/last_rps"'"
    }'
  local r; r=$(cat "$work/last_rps")
  ratio "$r"
  if [ -n "${alone:-}" ]; then
    echo "$label $r" >>"$work/pg_alone_rates"
  else
    awk -v l="$label" -v r="$r" '$1 == l { s = $2 } END { if (s > 0) printf ", %.2fx one machine", r / s }' \
      "$work/pg_alone_rates" 2>/dev/null
  fi
  printf '%s\n' "$busy"
}

if [ "${BENCH_POSTGRES:-1}" != 0 ]; then postgres_block; fi

