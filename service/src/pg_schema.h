// The PostgreSQL store's schema and the functions it keeps in the database.
#pragma once

#include <string>

#include "service/src/pg_conn.h"

namespace parvellan::pg {

// Brings the schema up to date on the writer's connection and puts the
// report batch function in place, in one transaction; instances starting
// together take turns. Throws StoreError, and for a standby in recovery,
// which takes no migrations.
void migrate(Conn &writer);

// A standby runs no migrations: it shows the primary's schema once it has
// replayed it, which a service started with the primary waits for (within
// moments). Throws StoreError past that, or for a schema of another version.
void await_standby_schema(const std::string &read_database);

} // namespace parvellan::pg
