#!/usr/bin/env bash
# PostgreSQL searches alone, on the cluster run.sh keeps in build-bench/:
# the search rows of run.sh's PostgreSQL block (two service instances on
# one database, wrk's connections split between them), and two deep pages
# of text, without its reports or its standby. Each row prints its rate
# and p99 as wrk sees them, and where the slowest answers lie in time: the
# instances' own request log, per 100 ms, gives how many answers and how
# slow the slowest were, and whether a checkpoint or an autovacuum ran
# about then. Adds no entry; prints; asserts nothing.
#   bench/service/pg-searches.sh [ENTRIES] [-- FLAGS FOR THE INSTANCES]
# PROGRAM=path runs another build (to compare), BENCH_SECONDS (4) and
# BENCH_CONNECTIONS (64) size a row, BENCH_ROWS="2 5 5" runs those rows only,
# in that order (numbered as printed), BENCH_CPUS=S,S:C as in run.sh, BENCH_SLOW (25) is
# the latency in ms from which a 100 ms slice is listed, PG_DIR names
# another cluster.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/shared.sh"
pg_bench_setup "$@"
slow=${BENCH_SLOW:-25}

work=$(mktemp -d /tmp/parvellan-pg-searches-XXXXXX)
pids=()
pg_started=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
  if [ -n "$pg_started" ]; then bash "$root/scripts/pg-cluster.sh" stop "$pgdir" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

pg_use_cluster "$pgdir" "$server_cpus"
db="${pg_uri%/postgres}/register"
sql() { psql "$db" -v ON_ERROR_STOP=1 -Atqc "$1"; }

export CODE=$(tr -dc A-Za-z0-9 </dev/urandom | head -c 16)
printf '%s\n' "$CODE" >"$work/code"
urls=()
for i in 0 1; do
  : >"$work/s$i.out"
  taskset -c "$server_cpus" "$program" --port 0 --database "$db" --access-code-file "$work/code" \
    --trusted-proxy 127.0.0.1 --max-connections-per-address 0 "${instance_flags[@]}" >"$work/s$i.out" 2>"$work/s$i.log" &
  pids+=($!)
  for _ in $(seq 600); do
    [ -s "$work/s$i.out" ] && break
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then echo "the service did not start:" >&2; cat "$work/s$i.log" >&2; exit 1; fi
    sleep 0.1
  done
  urls+=("http://127.0.0.1:$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/s$i.out")/BlackShopService/GetALLBlackShop_V1.php")
done

# Checkpoints and the autovacuum's rounds so far, on one line: asked
# before and after a row, not during it, as a session of its own costs the
# server CPUs a few milliseconds.
maintenance() {
  sql "SELECT (SELECT checkpoints_timed + checkpoints_req FROM pg_stat_bgwriter),
       (SELECT sum(autovacuum_count + autoanalyze_count) FROM pg_stat_all_tables)" | tr '|' ' '
}

# One row: SEARCH and PAGE for list.lua, wrk on every instance at once.
row() {
  local label=$1 i ws=() before lines
  export SEARCH=$2 PAGE=$3
  before=$(maintenance)
  lines=()
  for i in 0 1; do lines+=($(wc -l <"$work/s$i.log")); done
  for i in 0 1; do
    taskset -c "${wrk_cpus[$((i % ${#wrk_cpus[@]}))]}" wrk -t1 -c$((conns / 2)) -d"${dur}s" --latency \
      -s "$here/list.lua" "${urls[$i]}" >"$work/wrk$i" 2>&1 &
    ws+=($!)
  done
  wait "${ws[@]}"
  printf '%-34s' "  $label:"
  cat "$work/wrk0" "$work/wrk1" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec/ { rps += $2 }
    $1 == "50%" { p = ms($2); if (p > p50) p50 = p }
    $1 == "90%" { p = ms($2); if (p > p90) p90 = p }
    $1 == "99%" { p = ms($2); if (p > p99) p99 = p }
    /Non-2xx/ { bad += $NF }
    END { printf "%8.0f req/s  p50 %5.2f  p90 %5.2f  p99 %6.2f ms%s\n", rps, p50, p90, p99, bad ? "  non-2xx: " bad : "" }'
  # The answers of this row in the instances' request logs ("...Z POST
  # /path 200 outcome 1.234ms"), by 100 ms slice of their time stamps.
  for i in 0 1; do tail -n +"$((lines[i] + 1))" "$work/s$i.log"; done | awk '$2 == "POST" && $NF ~ /ms$/ {
      split($1, t, "T"); split(t[2], c, ":"); print int((c[1] * 3600 + c[2] * 60 + c[3]) * 10), $NF + 0 }' \
    >"$work/answers"
  sort -k2,2g "$work/answers" | awk -v slow="$slow" -v file="$work/answers" '
    { v[++k] = $2 }
    END {
      if (!k) exit
      while ((getline line < file) > 0) {
        split(line, f, " "); s = f[1]; n[s]++; if (f[2] > top[s]) top[s] = f[2]
        if (first == "" || s < first) first = s; if (s > last) last = s
      }
      listed = 0; out = ""
      for (s = first; s <= last; s++)
        if (top[s] >= slow) { listed++; out = out sprintf(" %.1fs:%d/%.0fms", (s - first) / 10, n[s], top[s]) }
      printf "      service: %d answers, p99 %.2f ms, max %.1f ms; 100 ms slices with an answer over %s ms: %d of %d%s\n",
        k, v[int(k * 0.99)], v[k], slow, listed, last - first + 1, out
    }'
  echo "$before $(maintenance)" | awk '$3 > $1 || $4 > $2 {
    printf "      during the row (or the moments around it): %d checkpoints, %d autovacuum rounds\n", $3 - $1, $4 - $2 }'
}

rows=("empty search||1" "店|店|1" "老|老|1" "黑店|黑店|1" "價格|價格|1" "老闆態|老闆態|1" "shop|shop|1"
      "rude price|rude price|1" "ab|ab|1" "x|x|1" "zq|zq|1" "不存在的|不存在的|1" "empty search, page 500||500"
      "shop, page 500|shop|500" "rude price, page 500|rude price|500")
echo "store: $(sql "SELECT count(*) FROM entries") entries; $conns connections, ${dur}s a row; server CPUs $server_cpus," \
  "wrk CPUs $client_cpus; $program"
[ $# -eq 0 ] || echo "instance flags: $*"
# A second of the empty search first: the instances open their connections.
warm=()
for i in 0 1; do
  SEARCH="" PAGE=1 taskset -c "${wrk_cpus[$((i % ${#wrk_cpus[@]}))]}" wrk -t1 -c$((conns / 2)) -d1s \
    -s "$here/list.lua" "${urls[$i]}" >/dev/null 2>&1 &
  warm+=($!)
done
wait "${warm[@]}"
for n in ${BENCH_ROWS:-$(seq 0 $((${#rows[@]} - 1)))}; do
  IFS='|' read -r label text page <<<"${rows[$n]}"
  row "$n $label" "$text" "$page"
done
