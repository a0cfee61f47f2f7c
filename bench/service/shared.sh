# Sourced by the benchmark scripts: what more than one of them does.

# pg_forget_from DB FIRST, for the scripts that report to the kept
# PostgreSQL store, so that the store they leave holds the entries it was
# made with and the next run measures the same register: the entries from id FIRST on and their side-table
# rows go; the moderation epoch moves, as for any delete, so that no
# remembered page end outlives them; then the tables are vacuumed and
# analyzed. Every table's indexes are cleaned whatever share of the table
# the deleted rows took: below 2 % of its pages VACUUM leaves their index
# entries, and there they lie above the newest entry, where each
# newest-first walk steps over them (a page of "shop" read a hundred
# index pages more after a few runs, and the newest id of every deep page
# twenty). Analyzed too, the changes
# counted since the last analyze cannot start an autoanalyze of a side
# table (seconds of the server CPUs) while the next run measures.
pg_forget_from() {
  psql "$1" -v ON_ERROR_STOP=1 -Atqc "BEGIN; DELETE FROM entry_grams WHERE entry_id >= $2;
       DELETE FROM entry_long_grams WHERE gram_entry & ((1::bigint << 40) - 1) >= $2;
       DELETE FROM entries WHERE id >= $2; UPDATE moderation_epoch SET n = n + 1; COMMIT" &&
    psql "$1" -v ON_ERROR_STOP=1 -qc "SET vacuum_cost_delay = 0" -c "VACUUM (INDEX_CLEANUP ON, ANALYZE) entries" \
      -c "VACUUM (INDEX_CLEANUP ON, ANALYZE) entry_grams" -c "VACUUM (INDEX_CLEANUP ON, ANALYZE) entry_long_grams"
}

# pg_use_cluster DIR CPUS, for the scripts that measure on a kept cluster:
# the cluster in DIR, started with the bench profile unless it runs already
# (a run.sh in another shell), which is then used as it is and left
# running; its processes are pinned to CPUS. Sets pg_uri, and pg_started=1
# where it started it (for the caller to stop). Needs $root.
pg_use_cluster() {
  pg_started=
  if [ -f "$1/port" ] && [ -f "$1/data/postmaster.pid" ] \
    && psql "postgresql://postgres@127.0.0.1:$(cat "$1/port")/postgres" -Atc "SELECT 1" >/dev/null 2>&1; then
    pg_uri="postgresql://postgres@127.0.0.1:$(cat "$1/port")/postgres"
  else
    pg_uri=$(PG_CLUSTER_PROFILE=bench bash "$root/scripts/pg-cluster.sh" start "$1")
    pg_started=1
  fi
  local master p; master=$(head -1 "$1/data/postmaster.pid")
  for p in $master $(pgrep -P "$master"); do taskset -a -p -c "$2" "$p" >/dev/null; done
}

# pg_bench_setup [ENTRIES] [-- FLAGS], for the scripts that measure on the
# kept cluster: their arguments (the instances' flags in instance_flags),
# the cluster's folder in pgdir (PG_DIR names another), the program
# (built unless PROGRAM names one), a row's length and connections
# (BENCH_SECONDS, BENCH_CONNECTIONS), and the CPUs as run.sh places them
# (BENCH_CPUS=S,S:C,C moves them; wrk's one by one in wrk_cpus). Needs $root.
pg_bench_setup() {
  entries=1000000
  if [ $# -gt 0 ] && [ "$1" != -- ]; then entries=$1; shift; fi
  if [ "${1:-}" = -- ]; then shift; fi
  instance_flags=("$@")
  dur=${BENCH_SECONDS:-4}
  conns=${BENCH_CONNECTIONS:-64}
  build="$root/build-bench"
  pgdir=${PG_DIR:-$build/pg-bench-$entries}
  if [ ! -f "$pgdir/data/PG_VERSION" ]; then
    echo "no PostgreSQL store in $pgdir: bench/service/run.sh $entries makes it" >&2; exit 1
  fi
  if [ -z "${PROGRAM:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DPARVELLAN_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    ninja -C "$build" -j2 parvellan-register >/dev/null
  fi
  program=${PROGRAM:-$build/service/parvellan-register}
  local ncpu; ncpu=$(nproc)
  if [ "$ncpu" -ge 4 ]; then server_cpus=0,1; client_cpus=2,3; else server_cpus=0-$((ncpu-1)); client_cpus=$server_cpus; fi
  if [ -n "${BENCH_CPUS:-}" ]; then IFS=: read -r server_cpus client_cpus _ <<<"$BENCH_CPUS"; fi
  IFS=, read -ra wrk_cpus <<<"$client_cpus"
}

# cpu_ticks LIST: "total busy" clock ticks of the CPUs in a taskset list
# ("0,1", "4-5").
cpu_ticks() {
  local list=() parts part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then list+=($(seq "${part%-*}" "${part#*-}")); else list+=("$part"); fi
  done
  awk -v l=" ${list[*]} " '$1 ~ /^cpu[0-9]+$/ && index(l, " " substr($1, 4) " ") {
      for (i = 2; i <= NF; i++) t += $i; b += $2 + $3 + $4 + $7 + $8 + $9 }
    END { print t, b }' /proc/stat
}
