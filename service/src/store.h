// The storage behind the service. Both backends keep the same schema and the
// same meaning; the HTTP layer only ever sees this interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parvellan {

enum class Status : int { Listed = 0, Hidden = 1 };

struct Entry
{
    std::int64_t id = 0;
    std::string name, ident, year, event;
    std::int64_t created_ms = 0;
    std::string address; // full client address; published only masked
    Status status = Status::Listed;
};

// A report that passed validation, with what the store needs to check it.
struct NewEntry
{
    std::string name, ident, year, event; // trimmed, as stored and served
    std::string duplicate_key;            // trimmed, upper-cased fields
    std::string search_text;              // folded fields for the indexes
    std::string grams;                    // see text::gram_tokens
    std::string address, rate_key;
    std::int64_t now_ms = 0;
};

struct Limits
{
    std::int64_t min_interval_ms = 30000; // 0 turns the check off
    std::int64_t daily_limit = 10;        // 0 turns the check off
};

// What the store decided about one report; the insert handler turns it into the answer.
enum class StoreOutcome { Ok, Duplicate, TooFast, DailyLimit, Error };

struct Query
{
    std::u32string folded; // folded search text, empty for everything
    std::int64_t page = 1; // from 1
    std::int64_t page_size = 20;
    std::chrono::milliseconds bound{2000};
};

struct ListResult
{
    bool timed_out = false;
    std::vector<Entry> entries;
};

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A stop asked for through StoreOptions::stop ended the store's work.
class StoreInterrupted : public StoreError
{
public:
    using StoreError::StoreError;
};

class Store
{
public:
    virtual ~Store() = default;

    // Safe to call from many threads at once.
    virtual ListResult list(const Query &q) = 0;

    // Decides and stores a batch in one transaction, in order, so that the
    // rate-limit and duplicate checks see the earlier reports of the same
    // batch and of every other writer on the same database. Throws
    // StoreError when the transaction fails; then nothing was stored.
    virtual std::vector<StoreOutcome> insert_batch(const std::vector<NewEntry> &batch, const Limits &limits) = 0;

    // How many batches insert_batch may be given at once, from as many
    // threads. Batches in flight together commit in any order, as those of
    // several processes do.
    virtual std::size_t writers() const { return 1; }

    // Housekeeping a writer runs after its batch is answered, from as many
    // threads as writers(); never fails (problems are logged). True while
    // more of it waits: the writer calls again, a bounded step each time,
    // until it is done or a batch comes.
    virtual bool maintain() { return false; }

    // A number that grows whenever what list() returns may have changed,
    // including through other processes; nothing if the store cannot tell,
    // and then list results must not be reused.
    virtual std::optional<std::uint64_t> version() { return std::nullopt; }

    // Moderation. The listing includes hidden entries, newest first.
    virtual std::vector<Entry> all_entries(std::int64_t limit, std::int64_t offset) = 0;
    // Entries whose name, identifier or description holds the folded text,
    // matched as list() matches but hidden ones included, newest first.
    virtual std::vector<Entry> find_entries(const std::u32string &folded, std::int64_t limit) = 0;
    virtual std::optional<Entry> entry(std::int64_t id) = 0;
    virtual bool set_status(std::int64_t id, Status s) = 0;
    virtual bool remove(std::int64_t id) = 0;
};

struct StoreOptions
{
    int read_connections = 8;
    // PostgreSQL only: report batches in flight at once, each on a
    // connection of its own. SQLite has one writer.
    int write_connections = 1;
    std::chrono::milliseconds busy_timeout{5000};
    // PostgreSQL only: a hot standby of the database that serves list().
    std::string read_database;
    // PostgreSQL only: how long a report batch's commit waits for a
    // synchronous standby before it is released (0: no bound).
    std::chrono::milliseconds standby_wait{5000};
    // Once it is true, long one-off work while the store opens (the SQLite
    // store's index rebuild on upgrade, minutes on a large store) gives up
    // within moments: it rolls back, to be redone by the next open, and
    // open_store throws StoreInterrupted. Set it from anywhere, a signal
    // handler included; it must outlive open_store.
    const std::atomic<bool> *stop = nullptr;
};

// Once a commit's durability is unknown (its fsync failed, or the file it
// went to is no longer the database), either answer could be a lie: the
// process stops without answering, as a database server does on a failed
// fsync, and recovery on the next start decides what was stored.
inline constexpr int kExitDurabilityUnknown = 3;
[[noreturn]] void stop_durability_unknown(const std::string &why);

// "sqlite:PATH" or a "postgresql://" / "postgres://" URI. Throws
// std::invalid_argument for anything else, StoreError when it cannot open it.
std::unique_ptr<Store> open_store(const std::string &database, const StoreOptions &opts);

std::unique_ptr<Store> open_sqlite(const std::string &path, const StoreOptions &opts);
std::unique_ptr<Store> open_postgres(const std::string &uri, const StoreOptions &opts);

// Builds the SQLite store's search indexes anew from its entries, as its
// upgrade to newest-first indexes does; for bulk loads that write entries
// alone. Throws StoreError.
void reindex_sqlite(const std::string &path);

// What the search indexes hold for an entry's fields: the folded fields
// joined by text::kFieldSeparator, and their characters and character pairs
// (text::gram_tokens). Throws StoreError for text that is not UTF-8.
std::string search_haystack(const std::string &name, const std::string &ident, const std::string &event);
std::string search_grams(const std::string &name, const std::string &ident, const std::string &event);

// Fills the derived fields of a report from its stored values; used by the
// HTTP layer and the bench generator.
NewEntry prepare_entry(std::string name, std::string ident, std::string year, std::string event, std::string address,
                       std::int64_t now_ms);

} // namespace parvellan
