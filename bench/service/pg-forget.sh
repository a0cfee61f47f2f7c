# Sourced by the benchmarks that report to the kept PostgreSQL store, so
# that the store they leave holds the entries it was made with and the next
# run measures the same register.
# pg_forget_from DB FIRST: the entries from id FIRST on and their side-table
# rows go; the moderation epoch moves, as for any delete, so that no
# remembered page end outlives them; then the tables are vacuumed.
pg_forget_from() {
  psql "$1" -v ON_ERROR_STOP=1 -Atqc "BEGIN; DELETE FROM entry_grams WHERE entry_id >= $2;
       DELETE FROM entry_long_grams WHERE gram_entry & ((1::bigint << 40) - 1) >= $2;
       DELETE FROM entries WHERE id >= $2; UPDATE moderation_epoch SET n = n + 1; COMMIT" &&
    psql "$1" -v ON_ERROR_STOP=1 -qc "SET vacuum_cost_delay = 0" -c "VACUUM (ANALYZE) entries" \
      -c "VACUUM entry_grams" -c "VACUUM entry_long_grams"
}
