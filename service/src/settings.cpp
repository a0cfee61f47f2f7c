/*
 * Turns command-line arguments and an optional config file into one Settings value, and derives
 * thread counts and the access code from it. Flags and file lines meet in apply, which looks the
 * name up in the setters() table and runs that entry's check and assignment. parse_args gathers
 * the flags first, then applies the file and after it the flags, so that the command line wins.
 * Bad input surfaces as std::invalid_argument with a text meant for the user. io_threads,
 * search_threads and load_access_code only read the finished Settings.
 */
#include "service/src/settings.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "service/src/search_gate.h"
#include "service/src/text.h"
#include "wire/protocol.h"

namespace parvellan {
namespace {

// Both bounds are inclusive. Callers that narrow the result to int or size_t depend on them, so a
// wider range in setters() needs a look at the type it ends up in.
std::int64_t parse_int(const std::string &name, const std::string &v, std::int64_t lo, std::int64_t hi)
{
    std::size_t used = 0;
    long long n = 0;
    try {
        // stoll stops at the first character that is no digit and reports how far it came: "12x"
        // gives 12 with used = 2, which differs from the size 3 and is refused below.
        n = std::stoll(v, &used, 10);
    } catch (const std::exception &) {
        // Text with no number, or one too large for long long, ends here. A used of 0 can't match
        // the size of a non-empty text, and the empty one has its own test.
        used = 0;
    }
    if (v.empty() || used != v.size() || n < lo || n > hi)
        throw std::invalid_argument("--" + name + " needs a whole number from " + std::to_string(lo) + " to "
                                    + std::to_string(hi) + ", not \"" + v + "\"");
    return n;
}

using Setter = std::function<void(Settings &, const std::string &)>;

// The one list of settings, keyed by name without the dashes, for flags and config lines alike. It
// is built on the first call and shared afterwards. A setter throws before it assigns, so a
// refused value leaves the setting as it was.
const std::map<std::string, Setter> &setters()
{
    static const std::map<std::string, Setter> m = {
        {"listen",
         [](Settings &s, const std::string &v) {
             // "localhost" is the one host name let through. The text is kept as typed; only the
             // proxy list stores the canonical form.
             if (!text::canonical_address(v) && v != "localhost")
                 throw std::invalid_argument("--listen needs an IP address, not \"" + v + "\"");
             s.listen = v;
         }},
        {"port", [](Settings &s, const std::string &v) { s.port = static_cast<int>(parse_int("port", v, 0, 65535)); }},
        {"admin-listen",
         [](Settings &s, const std::string &v) {
             if (!text::canonical_address(v) && v != "localhost")
                 throw std::invalid_argument("--admin-listen needs an IP address, not \"" + v + "\"");
             s.admin_listen = v;
         }},
        {"admin-port",
         [](Settings &s, const std::string &v) {
             s.admin_port = static_cast<int>(parse_int("admin-port", v, 0, 65535));
         }},
        {"base-path",
         [](Settings &s, const std::string &v) {
             // The service joins this prefix and an endpoint path by plain concatenation. "/shop"
             // and the empty prefix pass; "/shop/" and a lone "/" are refused.
             if (!v.empty() && (v.front() != '/' || v.back() == '/'))
                 throw std::invalid_argument("--base-path must start with / and not end with /");
             s.base_path = v;
         }},
        {"database", [](Settings &s, const std::string &v) { s.database = v; }},
        {"read-database", [](Settings &s, const std::string &v) { s.read_database = v; }},
        {"standby-wait-ms",
         [](Settings &s, const std::string &v) { s.standby_wait_ms = parse_int("standby-wait-ms", v, 0, 3600000); }},
        {"access-code-file", [](Settings &s, const std::string &v) { s.access_code_file = v; }},
        {"page-size",
         [](Settings &s, const std::string &v) {
             // The upper bound is the protocol's own, so a configured page can't exceed what the
             // wire format allows.
             s.page_size = parse_int("page-size", v, 1, static_cast<std::int64_t>(wire::kMaxPageEntries));
         }},
        {"min-interval",
         [](Settings &s, const std::string &v) { s.min_interval = parse_int("min-interval", v, 0, 86400 * 365); }},
        {"daily-limit",
         [](Settings &s, const std::string &v) { s.daily_limit = parse_int("daily-limit", v, 0, 1'000'000'000); }},
        {"tls-cert", [](Settings &s, const std::string &v) { s.tls_cert = v; }},
        {"tls-key", [](Settings &s, const std::string &v) { s.tls_key = v; }},
        {"trusted-proxy",
         [](Settings &s, const std::string &v) {
             auto a = text::canonical_address(v);
             if (!a)
                 throw std::invalid_argument("--trusted-proxy needs an IP address, not \"" + v + "\"");
             // Appends where the other setters assign, which is what makes this setting
             // repeatable.
             s.trusted_proxies.push_back(*a);
         }},
        {"max-body", [](Settings &s, const std::string &v) { s.max_body = parse_int("max-body", v, 256, 64 << 20); }},
        {"list-timeout-ms",
         [](Settings &s, const std::string &v) { s.list_timeout_ms = parse_int("list-timeout-ms", v, 1, 600000); }},
        {"busy-timeout-ms",
         [](Settings &s, const std::string &v) { s.busy_timeout_ms = parse_int("busy-timeout-ms", v, 0, 600000); }},
        {"threads", [](Settings &s, const std::string &v) { s.threads = parse_int("threads", v, 0, 4096); }},
        {"max-header",
         [](Settings &s, const std::string &v) { s.max_header = parse_int("max-header", v, 1024, 1 << 20); }},
        {"request-timeout-ms",
         [](Settings &s, const std::string &v) {
             s.request_timeout_ms = parse_int("request-timeout-ms", v, 1, 3600000);
         }},
        {"idle-timeout-ms",
         [](Settings &s, const std::string &v) { s.idle_timeout_ms = parse_int("idle-timeout-ms", v, 1, 3600000); }},
        {"write-timeout-ms",
         [](Settings &s, const std::string &v) { s.write_timeout_ms = parse_int("write-timeout-ms", v, 1, 3600000); }},
        {"max-connections",
         [](Settings &s, const std::string &v) { s.max_connections = parse_int("max-connections", v, 1, 10'000'000); }},
        {"max-connections-per-address",
         [](Settings &s, const std::string &v) {
             s.max_connections_per_address = parse_int("max-connections-per-address", v, 0, 10'000'000);
         }},
        {"read-connections",
         [](Settings &s, const std::string &v) { s.read_connections = parse_int("read-connections", v, 0, 4096); }},
        {"write-connections",
         [](Settings &s, const std::string &v) { s.write_connections = parse_int("write-connections", v, 0, 256); }},
        {"page-cache",
         [](Settings &s, const std::string &v) { s.page_cache = parse_int("page-cache", v, 0, 1'000'000); }},
        {"search-slots",
         [](Settings &s, const std::string &v) { s.search_slots = parse_int("search-slots", v, 0, kMostSearchSlots); }},
        {"max-batch", [](Settings &s, const std::string &v) { s.max_batch = parse_int("max-batch", v, 1, 100000); }},
    };
    return m;
}

void apply(Settings &s, const std::string &name, const std::string &value)
{
    auto it = setters().find(name);
    if (it == setters().end())
        throw std::invalid_argument("unknown setting \"" + name + "\" (see --help)");
    it->second(s, value);
}

// Applies the lines in file order, so a later line replaces an earlier one of the same name,
// except for trusted-proxy, which adds up. It stops at the first bad line, with the settings
// before it already applied.
void load_config(Settings &s, const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::invalid_argument("cannot read config file " + path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so that the number in an error matches the one an
        // editor shows.
        ++n;
        const std::string t = text::trim_utf8(line);
        // A # starts a comment only at the beginning of a line: "port = 80 # web" has the value
        // "80 # web", which parse_int refuses.
        if (t.empty() || t[0] == '#')
            continue;
        // Only the first = splits, so a value may hold more of them: "database = sqlite:a=b" gives
        // the value "sqlite:a=b".
        auto eq = t.find('=');
        if (eq == std::string::npos)
            throw std::invalid_argument(path + ":" + std::to_string(n) + ": expected name = value");
        const std::string name = text::trim_utf8(t.substr(0, eq));
        // The table has no "config" entry, so apply would refuse it as well, but only as an
        // unknown setting.
        if (name == "config")
            throw std::invalid_argument(path + ":" + std::to_string(n) + ": a config file cannot include another");
        try {
            apply(s, name, text::trim_utf8(t.substr(eq + 1)));
        } catch (const std::invalid_argument &e) {
            // Puts the file and line in front of the setter's own message, which knows only the
            // setting.
            throw std::invalid_argument(path + ":" + std::to_string(n) + ": " + e.what());
        }
    }
}

} // namespace

// With allow_rest, arguments that don't begin with "--" are returned in rest in their order;
// without it, the first one throws.
ParsedArgs parse_args(const std::vector<std::string> &args, bool allow_rest)
{
    ParsedArgs out;
    // Held back until the file is loaded, since --config may come after other flags. A vector
    // keeps order and repeats: the last --port wins, and each --trusted-proxy is applied.
    std::vector<std::pair<std::string, std::string>> flags;
    std::string config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after a help flag, so a wrong argument elsewhere on the line still
            // throws.
            out.help = true;
            continue;
        }
        // A single dash doesn't make a flag: apart from -h, "-x" is treated like any plain
        // argument.
        if (a.rfind("--", 0) != 0) {
            if (!allow_rest)
                throw std::invalid_argument("unexpected argument \"" + a + "\" (see --help)");
            out.rest.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        // "--port=80" and "--port 80" both give the name "port" and the value "80". "--port="
        // passes an empty value on to the setter and doesn't take the next argument.
        auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a + " needs a value");
            // Takes the next argument whatever it looks like and steps over it: in "--port --help"
            // the value is "--help", and no help is shown.
            value = args[++i];
        }
        if (name == "config")
            config = value;
        else
            flags.emplace_back(name, value);
    }
    if (!config.empty())
        load_config(out.settings, config);
    // A flag given again replaces the file's value, except the proxy list,
    // which flags extend.
    for (auto &[n, v] : flags)
        apply(out.settings, n, v);
    // Tested only after file and flags are merged, so that one half may come from each.
    if (out.settings.tls_cert.empty() != out.settings.tls_key.empty())
        throw std::invalid_argument("--tls-cert and --tls-key go together");
    return out;
}

// Written by hand: a new entry in setters() or a changed default shows up here only when this text
// is edited too.
std::string usage()
{
    return R"(usage: parvellan-register [options]
       parvellan-register moderate [options] list [N|all] | search TEXT [N|all] | show ID
                                             | hide ID | restore ID | delete ID

Serves the shop register over HTTP(S).

  --listen ADDR            address to listen on (127.0.0.1)
  --port N                 port; 0 picks a free one (8080)
  --base-path PATH         path prefix of the endpoints (/BlackShopService)
  --admin-port N           serve /metrics (and /healthz, /readyz) over plain HTTP on
                           this port too; 0 picks a free one (none)
  --admin-listen ADDR      address of that port (127.0.0.1)
  --database DB            sqlite:PATH or a postgresql:// URI (required)
  --read-database URI      PostgreSQL hot standby that serves the searches (none)
  --standby-wait-ms N      PostgreSQL: how long a report batch waits for a synchronous
                           standby before the primary's commit alone answers it
                           (5000; 0 = as long as PostgreSQL waits)
  --access-code-file FILE  file holding the access code; otherwise the
                           PARVELLAN_ACCESS_CODE environment variable is used
  --page-size N            entries per list page (20)
  --min-interval SECONDS   least time between two entries from one address (30; 0 = off)
  --daily-limit N          entries per address per 24 hours (10; 0 = off)
  --tls-cert FILE          serve HTTPS with this certificate chain (PEM)
  --tls-key FILE           ... and this private key (PEM)
  --trusted-proxy ADDR     reverse proxy whose X-Forwarded-For is believed; repeatable
  --max-body BYTES         larger request bodies get 413, however they are framed (16384)
  --max-header BYTES       a larger request line and header block gets 431 (8192)
  --request-timeout-ms N   a request must arrive whole this soon after its first byte (10000)
  --idle-timeout-ms N      a connection waiting for its next request is closed after (5000)
  --write-timeout-ms N     an answer the client does not take in this time is dropped (10000)
  --max-connections N      connections open at once; more are closed at once (10000)
  --max-connections-per-address N
                           connections open at once from one address (100; 0 = off;
                           a --trusted-proxy counts only towards --max-connections)
  --list-timeout-ms N      a search still running after this answers TIMEOUT (2000)
  --busy-timeout-ms N      how long to wait for a locked store (5000)
  --threads N              I/O threads, which serve every connection (0 = one per CPU)
  --read-connections N     store connections for searches; 0 = one per I/O thread and
                           search slot (0)
  --write-connections N    PostgreSQL: report batches in flight at once, each on a
                           store connection of its own (0 = 2); SQLite has one writer
  --max-batch N            most reports committed in one transaction (256)
  --page-cache N           list pages reused while the store is unchanged (4096; 0 = off)
  --search-slots N         searches running at once, clients taking turns for the rest
                           (0 = on SQLite, enough for one client to keep every CPU busy
                           with a few left for the others; on PostgreSQL 4)
  --config FILE            read "name = value" lines with the names above
  --help                   show this text

The first line on stdout is "listening on ADDR:PORT". One line per request
goes to stderr. SIGTERM or SIGINT stops accepting, closes idle connections,
finishes requests in flight, commits queued reports and closes the store.
)";
}

namespace {
// The CPUs this process may run on, not the machine's: under taskset or a
// container's CPU set, more threads would only take turns.
std::size_t usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks about the calling thread. The call fails where the kernel's CPU mask is larger
    // than cpu_set_t, and the next line answers instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the count is unknown; at least one CPU is assumed.
    return std::max(1u, std::thread::hardware_concurrency());
}
} // namespace

std::size_t io_threads(const Settings &s)
{
    return s.threads > 0 ? static_cast<std::size_t>(s.threads) : usable_cpus();
}

// An explicit number wins. Otherwise the database decides: whatever does not start with "sqlite:"
// gets the PostgreSQL count.
std::size_t search_threads(const Settings &s)
{
    if (s.search_slots > 0)
        return static_cast<std::size_t>(s.search_slots);
    if (s.database.rfind("sqlite:", 0) != 0)
        return static_cast<std::size_t>(kPostgresSearchSlots);
    // Sized so that one client's share covers the CPUs. With 4 CPUs, 5 slots leave a share of 5 -
    // 1 = 4; with 8, 9 slots give only 9 - 2 = 7, so it takes 10.
    return std::min(static_cast<std::size_t>(kMostSearchSlots), SearchGate::slots_for_share(usable_cpus()));
}

// A named file rules out the environment variable, even when the file turns out to be empty; that
// ends in the error below.
std::string load_access_code(const Settings &s)
{
    std::string code;
    if (!s.access_code_file.empty()) {
        std::ifstream in(s.access_code_file, std::ios::binary);
        if (!in)
            throw std::invalid_argument("cannot read access code file " + s.access_code_file);
        std::ostringstream ss;
        ss << in.rdbuf();
        code = ss.str();
        // Editors and `echo` add a line end; it is not part of the code.
        if (!code.empty() && code.back() == '\n')
            code.pop_back();
        // Removes the rest of a CRLF line end. One line end goes at most: "abc\r\n" becomes "abc",
        // but "abc\n\n" keeps a newline, and spaces stay part of the code.
        if (!code.empty() && code.back() == '\r')
            code.pop_back();
    } else if (const char *env = std::getenv("PARVELLAN_ACCESS_CODE")) {
        // Taken as it stands; a trailing line end is not removed here.
        code = env;
    }
    if (code.empty())
        throw std::invalid_argument("no access code: give --access-code-file FILE or set PARVELLAN_ACCESS_CODE");
    return code;
}

} // namespace parvellan
