// Settings of the service, from flags and an optional config file of
// "name = value" lines using the flag names; flags win over the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parvellan {

struct Settings
{
    std::string listen = "127.0.0.1";
    int port = 8080;
    std::string base_path = "/BlackShopService";
    std::string database;
    std::string read_database;           // a PostgreSQL standby for searches; empty: the database itself
    std::int64_t standby_wait_ms = 5000; // a report batch's wait for a synchronous standby; 0: unbounded
    std::string access_code_file;
    std::int64_t page_size = 20;
    std::int64_t min_interval = 30; // seconds; 0 turns it off
    std::int64_t daily_limit = 10;  // per address and rolling day; 0 turns it off
    std::string tls_cert, tls_key;
    std::vector<std::string> trusted_proxies;
    std::int64_t max_body = 16 * 1024;       // bytes of a request body, however it is framed
    std::int64_t max_header = 8 * 1024;      // bytes of the request line and header fields
    std::int64_t request_timeout_ms = 10000; // from a request's first byte to its last
    std::int64_t idle_timeout_ms = 5000;     // a connection waiting for its next request
    std::int64_t write_timeout_ms = 10000;   // for an answer to be taken by the client
    std::int64_t max_connections = 10000;
    std::int64_t max_connections_per_address = 100; // 0 turns the check off
    std::int64_t list_timeout_ms = 2000;
    std::int64_t busy_timeout_ms = 5000;
    std::int64_t threads = 0;           // I/O threads; 0: one per CPU the process may use
    std::int64_t read_connections = 0;  // 0: one per I/O thread and search slot
    std::int64_t write_connections = 0; // PostgreSQL report batches in flight; 0: kPostgresWriteConnections
    std::int64_t max_batch = 256;
    std::int64_t page_cache = 4096;         // list pages kept while the store is unchanged; 0 = off
    std::int64_t search_slots = 0;          // searches running at once; 0: search_threads() decides
    std::string admin_listen = "127.0.0.1"; // probes and metrics, plain HTTP
    int admin_port = -1;                    // -1: no admin listener; 0 picks a free port
};

inline constexpr std::int64_t kMostSearchSlots = 256;
// Searches on PostgreSQL spend most of their time waiting for the database
// server, whose CPUs are not this process's.
inline constexpr std::int64_t kPostgresSearchSlots = 4;
// One batch in flight leaves the database server's CPUs idle while its
// commit waits for the WAL and its answer travels back.
inline constexpr std::int64_t kPostgresWriteConnections = 2;

// The I/O threads and search threads the settings come to. Searches on
// SQLite run on this process's CPUs: by default one client may keep every
// CPU busy with them and no more, as more running at once would only take
// turns at the CPUs, each holding a thread, a connection and its working
// memory meanwhile, and the slot left over is the others' (SearchGate).
std::size_t io_threads(const Settings &s);
std::size_t search_threads(const Settings &s);

// The command line after the program name (and after "moderate", whose own
// words are returned in `rest`). Throws std::invalid_argument with a message
// meant for the operator.
struct ParsedArgs
{
    Settings settings;
    bool help = false;
    std::vector<std::string> rest;
};
ParsedArgs parse_args(const std::vector<std::string> &args, bool allow_rest);

std::string usage();

// From the file named in the settings, else from PARVELLAN_ACCESS_CODE.
// Throws std::invalid_argument when neither gives a non-empty code.
std::string load_access_code(const Settings &s);

} // namespace parvellan
