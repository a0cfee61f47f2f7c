#!/usr/bin/env bash
# Where a PostgreSQL report's cost goes. Reports from distinct addresses
# (insert.lua) to two service instances on the cluster run.sh keeps in
# build-bench/, the cluster and both instances on two CPUs, wrk on two
# others, one warm-up as long as a run, then BENCH_RUNS runs. Each run
# prints its rate and latency and, per report: the WAL (bytes, full-page
# images, records), the database's and the services' CPU, the blocks the
# database read, and the side-table rows; and the reports per batch and how
# busy the server CPUs were. BENCH_WAITS=1 also samples what the database's
# sessions wait for. Prints; asserts nothing.
#   bench/service/pg-reports.sh [ENTRIES] [-- FLAGS FOR THE INSTANCES]
# PROGRAM=path runs another build (to compare), BENCH_RUNS (3) and
# BENCH_SECONDS (4) size it, BENCH_CPUS=S,S:C,C moves it as in run.sh,
# PG_DIR names another cluster. The entries it adds are deleted at the end
# (BENCH_KEEP=1 keeps them): each run adds some ten thousand, which would
# grow the store run.sh measures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/shared.sh"
pg_bench_setup "$@"
runs=${BENCH_RUNS:-3}

work=$(mktemp -d /tmp/parvellan-pg-reports-XXXXXX)
pids=()
pg_started=
db=
first_new=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
  if [ -n "$first_new" ] && [ -z "${BENCH_KEEP:-}" ]; then
    echo "deleting the entries from id $first_new on, then vacuuming ..."
    pg_forget_from "$db" "$first_new" || echo "could not delete them: the store keeps the entries from id $first_new on" >&2
  fi
  if [ -n "$pg_started" ]; then bash "$root/scripts/pg-cluster.sh" stop "$pgdir" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

pg_use_cluster "$pgdir" "$server_cpus"
db="${pg_uri%/postgres}/register"
sql() { psql "$db" -v ON_ERROR_STOP=1 -Atqc "$1"; }
master=$(head -1 "$pgdir/data/postmaster.pid")

first_new=$(($(sql "SELECT coalesce(max(id), 0) FROM entries") + 1))

export CODE=$(tr -dc A-Za-z0-9 </dev/urandom | head -c 16)
printf '%s\n' "$CODE" >"$work/code"
urls=(); admins=()
for i in 0 1; do
  : >"$work/s$i.out"
  taskset -c "$server_cpus" "$program" --port 0 --admin-port 0 --database "$db" --access-code-file "$work/code" \
    --trusted-proxy 127.0.0.1 --max-connections-per-address 0 "${instance_flags[@]}" >"$work/s$i.out" 2>"$work/s$i.log" &
  pids+=($!)
  for _ in $(seq 600); do
    grep -q '^listening' "$work/s$i.out" && grep -q 'admin listening' "$work/s$i.log" && break
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then echo "the service did not start:" >&2; cat "$work/s$i.log" >&2; exit 1; fi
    sleep 0.1
  done
  urls+=("http://127.0.0.1:$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/s$i.out")/BlackShopService/InsertShopDetail.php")
  admins+=("http://127.0.0.1:$(grep -m1 'admin listening' "$work/s$i.log" | sed 's/.*://')/metrics")
done

# wrk on every instance at once, half the connections each; $1 (digits:
# insert.lua makes the reports' addresses of it) names the output files,
# the rest goes to wrk.
reports() {
  local name=$1 i ws=(); shift
  for i in 0 1; do
    BENCH_RUN=$name$i taskset -c "${wrk_cpus[$((i % ${#wrk_cpus[@]}))]}" wrk -t1 -c$((conns / 2)) -d"${dur}s" "$@" \
      -s "$here/insert.lua" "${urls[$i]}" >"$work/$name-wrk$i" 2>&1 &
    ws+=($!)
  done
  wait "${ws[@]}"
}

# One line of counters, in the order the report below reads them.
counters() {
  sql "SELECT wal_bytes, wal_fpi, wal_records FROM pg_stat_wal" | tr '|' ' '
  sql "SELECT blks_read FROM pg_stat_database WHERE datname = current_database()"
  sql "SELECT coalesce(sum(n_tup_ins) FILTER (WHERE relname = 'entry_grams'), 0),
              coalesce(sum(n_tup_ins) FILTER (WHERE relname = 'entry_long_grams'), 0) FROM pg_stat_user_tables" | tr '|' ' '
  local t=0 p
  for p in $master $(pgrep -P "$master"); do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done
  echo "$t"
  t=0
  for p in "${pids[@]}"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done
  echo "$t"
  cpu_ticks "$server_cpus"
  for p in "${admins[@]}"; do curl -s "$p"; done | awk '/^parvellan_insert_batch_size_sum/ { s += $2 }
    /^parvellan_insert_batch_size_count/ { c += $2 } END { print s, c }'
}

echo "reports from distinct addresses, $conns connections, two instances; server CPUs $server_cpus, wrk CPUs $client_cpus"
[ $# -eq 0 ] || echo "instance flags: $*"
reports 9
ticks=$(getconf CLK_TCK)
for ((r = 1; r <= runs; r++)); do
  before=$(counters)
  if [ -n "${BENCH_WAITS:-}" ]; then
    (end=$((SECONDS + dur)); while [ $SECONDS -lt $end ]; do
        sql "SELECT coalesce(wait_event_type || ':' || wait_event, 'CPU') FROM pg_stat_activity
             WHERE datname = current_database() AND state = 'active' AND pid <> pg_backend_pid()" || true
        sleep 0.02
      done) >"$work/waits" &
    sampler=$!
  fi
  reports "$r" --latency
  after=$(counters)
  if [ -n "${BENCH_WAITS:-}" ]; then wait "$sampler"; fi
  cat "$work/$r-wrk0" "$work/$r-wrk1" | awk -v before="$before" -v after="$after" -v hz="$ticks" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    $1 == "50%" { p = ms($2); if (p > p50) p50 = p }
    $1 == "99%" { p = ms($2); if (p > p99) p99 = p }
    /^inserts ok:/ { ok += $3; other += $5; secs = $7 }
    END {
      n = split(before, b, /[ \n]+/); split(after, a, /[ \n]+/)
      for (i = 1; i <= n; i++) d[i] = a[i] - b[i]
      # 1 WAL bytes, 2 full-page images, 3 records, 4 blocks read, 5-6 side
      # rows, 7 database ticks, 8 service ticks, 9-10 CPU total and busy,
      # 11-12 batch sizes sum and count
      if (ok == 0) { print "  no report was answered OK"; exit }
      printf "  %5.0f OK/s  p50 %5.1f ms  p99 %6.1f ms  (%d other)\n", ok / secs, p50, p99, other
      printf "    a report: WAL %.1f KB, %.2f full-page images, %.0f records; database %.2f ms CPU, services %.2f ms;" \
        " %.1f blocks read; side-table rows %.0f + %.0f long grams\n", d[1] / ok / 1024, d[2] / ok, d[3] / ok,
        1000 * d[7] / hz / ok, 1000 * d[8] / hz / ok, d[4] / ok, d[5] / ok, d[6] / ok
      printf "    %.1f reports a batch; server CPUs %.0f%% busy\n", d[12] ? d[11] / d[12] : 0, 100 * d[10] / d[9]
    }'
  if [ -n "${BENCH_WAITS:-}" ]; then
    echo "    database sessions, sampled every 20 ms:"
    sort "$work/waits" | uniq -c | sort -rn | head -10 | awk '{ printf "      %5d %s\n", $1, $2 }'
  fi
done
