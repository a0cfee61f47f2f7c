// The SQLite store's schema: migrations under user_version, each in a
// transaction of its own, and the search indexes' rebuild.
#pragma once

#include <sqlite3.h>

#include <atomic>

#include "service/src/sqlite_db.h"

namespace parvellan::sqlite {

// What an Entry is read from, in read_entry's order.
#define ENTRY_COLUMNS "e.id, e.name, e.ident, e.year, e.event, e.created_ms, e.address, e.status"
Entry read_entry(Stmt &s);

// Brings the schema up to date on the writer connection, which must have
// the search functions (sqlite_search.h). Throws StoreError, and
// StoreInterrupted when `stop` turned true during a migration, which then
// left the schema as it was (see StoreOptions::stop).
void migrate(sqlite3 *writer, const std::atomic<bool> *stop = nullptr);

// Fills both search indexes anew from the entries, in one transaction.
void rebuild_search_indexes(sqlite3 *db);

} // namespace parvellan::sqlite
