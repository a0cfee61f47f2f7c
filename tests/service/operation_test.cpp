// Running the program: flags and config file, the access code's sources,
// a taken port, HTTPS, a clean stop on SIGTERM, and upgrades of old stores.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/service/harness.h"

using namespace harness;

namespace {

// Drives the built program from outside and judges it by exit status, log, stderr text and HTTP
// answers. Starts that should end by themselves go through run_program; those that should keep
// serving are held in a Service, which is queried, signalled and waited for. Where a scenario
// starts the program twice on one store, the first Service sits in a block of its own or has
// already been stopped, so that the second opens what the first left behind. The upgrade scenarios
// work on a copied store file that copy_v4_store puts in the workdir, and compare listings as
// ordered name lists made by names().
const std::string kEvent = "A description long enough to pass";

std::string write(const std::string &name, const std::string &content)
{
    std::string path = env().workdir + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a program is given the path. Binary mode keeps "\r\n" as written, which the access code
    // cases depend on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

void flags_and_config()
{
    auto help = run_program({"--help"});
    CHECK_EQ(help.status, 0);
    for (const char *flag : {"--listen", "--port", "--base-path", "--database", "--access-code-file", "--page-size",
                             "--min-interval", "--daily-limit", "--tls-cert", "--tls-key", "--trusted-proxy",
                             "--config", "--max-body", "PARVELLAN_ACCESS_CODE", "moderate"})
        CHECK(help.out.find(flag) != std::string::npos);
    const std::string db = env().new_database();
    // A valid code goes with each bad command line, so that a missing code cannot be the cause of
    // the refusal.
    const std::string code = "PARVELLAN_ACCESS_CODE=" + kCode;
    struct Bad
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a piece that stderr must contain, naming the culprit: a certificate without
    // its key points at --tls-key, and a config line without "=" is reported with its file and
    // line number.
    const std::vector<Bad> bad = {
        {{"--database", db, "--port", "abc"}, "--port"},
        {{"--database", db, "--port", "70000"}, "--port"},
        {{"--database", db, "--page-size", "0"}, "--page-size"},
        {{"--database", db, "--frobnicate", "1"}, "frobnicate"},
        {{"--database", db, "--listen", "not-an-address"}, "--listen"},
        {{"--database", db, "--tls-cert", "x.pem"}, "--tls-key"},
        {{"--database", db, "--port"}, "needs a value"},
        {{"--port", "0"}, "--database"},
        {{"--database", "mysql://x"}, "unknown database"},
        {{"--database", db, "--config", env().workdir + "/missing.conf"}, "config"},
        {{"--database", db, "--config", write("bad.conf", "page-size 3\n")}, "bad.conf:1"},
    };
    for (auto &b : bad) {
        auto r = run_program(b.args, {code});
        CHECK_EQ(r.status, 2);
        // Shows the whole stderr when the piece is missing, as the check itself only sees that the
        // search failed.
        if (r.err.find(b.message) == std::string::npos)
            std::cerr << "   stderr: " << r.err;
        CHECK(r.err.find(b.message) != std::string::npos);
    }
    // The file's values apply; flags win over the file.
    const std::string conf = write("good.conf", "# test\npage-size = 2\nbase-path = /Other\nmin-interval = 0\n");
    Service svc(db, {"--config", conf, "--page-size", "3"});
    const std::string other = "/Other/InsertShopDetail.php";
    for (int i = 0; i < 4; ++i)
        CHECK_EQ(svc.post(other,
                          {{"TyrantName", "CONF " + std::to_string(i)},
                           {"TyrantID", "ID"},
                           {"TyrantEvent", kEvent},
                           {"TyrantYear", "2021"},
                           {"PassCode", kCode}})
                     .body,
                 "OK");
    auto page
        = svc.post("/Other/GetALLBlackShop_V1.php", {{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", kCode}});
    // Four entries are stored: 3 on the page means the flag won, 2 would mean the file did.
    CHECK_EQ(parse_list(page.body).size(), 3u);
    CHECK_EQ(svc.list("", 1).status, 404); // the default base path is not served
}

// Starts the program once for each source of the code and asks with a right and a nearly right
// code, so that both too much and too little trimming shows.
void access_code_sources()
{
    const std::string db = env().new_database();
    struct Case
    {
        std::string file_content; // empty: use the environment
        std::string env_code;
        std::string good, wrong;
    };
    // One line end, "\n" or "\r\n", is dropped from the file's content and nothing else. So
    // "s3cret\r\n" accepts "s3cret" and refuses "s3cret\r", while the blank in "s3cret \n" remains
    // part of the code.
    const std::vector<Case> cases = {
        {"s3cret\n", "", "s3cret", "s3cret\n"},
        {"s3cret\r\n", "", "s3cret", "s3cret\r"},
        {"s3cret", "", "s3cret", "s3cre"},
        {"s3cret \n", "", "s3cret ", "s3cret"}, // only the line end is dropped
        {"", "from-env", "from-env", "from-env "},
    };
    for (auto &c : cases) {
        std::vector<std::string> flags = {"--port", "0", "--database", db, "--min-interval", "0"};
        // For a case with a file, the environment variable is still set, but empty; the file's
        // code must work all the same.
        if (!c.file_content.empty())
            flags.insert(flags.end(), {"--access-code-file", write("code-case", c.file_content)});
        // Without the harness's own code file.
        Service svc(Service::Exactly{flags, {"PARVELLAN_ACCESS_CODE=" + c.env_code}});
        // With --port 0 the system picks the port, so it can be asked for only once the program
        // listens.
        svc.listening();
        httplib::Client cli("127.0.0.1", svc.port());
        // Form encoding carries a trailing "\n", "\r" or blank to the server intact. No answer at
        // all becomes 0, which matches neither expected status.
        auto ask = [&](const std::string &code) {
            auto r = cli.Post(base() + "/GetALLBlackShop_V1.php",
                              form_encode({{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", code}}),
                              "application/x-www-form-urlencoded");
            return r ? r->status : 0;
        };
        CHECK_EQ(ask(c.good), 200);
        CHECK_EQ(ask(c.wrong), 403);
    }
    // No code at all, or an empty one, refuses to start: there is no default.
    for (auto &args : std::vector<std::vector<std::string>>{
             {"--database", db},
             {"--database", db, "--access-code-file", write("empty-code", "\n")},
             {"--database", db, "--access-code-file", env().workdir + "/no-such-file"}}) {
        // No environment is passed here. The file holding just "\n" counts as an empty code once
        // its line end is dropped.
        auto r = run_program(args);
        CHECK_EQ(r.status, 2);
        CHECK(r.err.find("access code") != std::string::npos);
    }
}

void port_taken()
{
    Service first(env().new_database());
    // The second program gets a database of its own, leaving the port as the one thing the two
    // compete for.
    auto r = run_program({"--port", std::to_string(first.port()), "--database", env().new_database()},
                         {"PARVELLAN_ACCESS_CODE=x"});
    CHECK_EQ(r.status, 2);
    CHECK(r.err.find("cannot listen") != std::string::npos);
    CHECK(r.out.find("listening") == std::string::npos);
    CHECK_EQ(first.list("", 1).body, "No rows"); // the first one is unaffected
}

void https()
{
    const std::string cert = env().workdir + "/cert.pem", key = env().workdir + "/key.pem";
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout '" + key
        + "' -out '" + cert + "' >/dev/null 2>&1";
    // Without the openssl tool there is no certificate to serve, so the scenario ends here without
    // failing.
    if (std::system(cmd.c_str()) != 0) {
        std::cout << "   openssl not available; HTTPS not checked" << std::endl;
        return;
    }
    Service svc(env().new_database(), {"--tls-cert", cert, "--tls-key", key});
    httplib::SSLClient cli("127.0.0.1", svc.port());
    cli.enable_server_certificate_verification(false);
    auto r = cli.Post(base() + "/GetALLBlackShop_V1.php",
                      form_encode({{"SearchText", ""}, {"CurrentPage", "1"}, {"PassCode", kCode}}),
                      "application/x-www-form-urlencoded");
    CHECK(r && r->status == 200 && r->body == "No rows");
    CHECK_EQ(svc.list("", 1).status, 0); // plain HTTP gets no answer
    // Certificate and key are swapped: both files exist and hold PEM data, but of the wrong kind,
    // so the refusal has to come from loading them and not from a missing file.
    auto bad = run_program({"--database", env().new_database(), "--tls-cert", key, "--tls-key", cert},
                           {"PARVELLAN_ACCESS_CODE=x"});
    CHECK_EQ(bad.status, 2);
    CHECK(bad.err.find("TLS") != std::string::npos);
}

// What systemd's notify socket hears: a start-timeout extension while the
// store opens, READY=1 once requests are answered, STOPPING=1 on SIGTERM;
// and the exit statuses the unit tells apart (2: no restart, else restart).
void supervisor()
{
    const std::string path = env().workdir + "/notify.sock";
    // A datagram socket keeps message borders, so each recv below yields one whole notification.
    // It must be bound before the service starts, or the first messages would have nowhere to go.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    CHECK(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
    // Messages until one holds `word`, or none comes for a long while.
    auto until = [&](const std::string &word) {
        // Returns all messages heard, the matching one last. After a timeout the last one lacks
        // the word or the list is empty, which is why callers test for both.
        std::vector<std::string> got;
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds run anew for each message; they do not limit the whole wait.
        while (poll(&p, 1, 20000) == 1) {
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.emplace_back(buf, static_cast<std::size_t>(n));
            if (got.back().find(word) != std::string::npos)
                break;
        }
        return got;
    };
    {
        Service svc(env().new_database(), {}, {"NOTIFY_SOCKET=" + path});
        auto start = until("READY=1");
        CHECK(!start.empty() && start.back().find("READY=1") != std::string::npos);
        // The extension must be the very first message, ahead of any sign of readiness.
        CHECK(!start.empty() && start.front().find("EXTEND_TIMEOUT_USEC=") != std::string::npos);
        CHECK_EQ(svc.list("", 1).body, "No rows");
        svc.kill(SIGTERM);
        auto stop = until("STOPPING=1");
        CHECK(!stop.empty() && stop.back().find("STOPPING=1") != std::string::npos);
        CHECK_EQ(svc.wait(), 0);
    }
    close(fd);
    // A store that cannot be opened may come back: not status 2.
    auto r = run_program({"--database", "sqlite:" + env().workdir + "/no-such-dir/register.db"},
                         {"PARVELLAN_ACCESS_CODE=x"});
    CHECK_EQ(r.status, 1);
    CHECK(r.err.find("cannot open") != std::string::npos);
}

// Stops the program while four clients keep reporting, then compares the answers they got with
// what the store holds.
void clean_stop()
{
    const std::string db = env().new_database();
    std::vector<std::string> answers;
    int status = 0;
    std::string log;
    {
        // The limits are off because all four clients report without pause.
        Service svc(db, {"--min-interval", "0", "--daily-limit", "0"});
        // Read by the clients without the lock, hence atomic; answers and sent are guarded by mu.
        std::atomic<bool> stop{false};
        int sent = 0;
        std::vector<std::thread> clients;
        std::mutex mu;
        std::condition_variable more;
        for (int t = 0; t < 4; ++t)
            clients.emplace_back([&, t] {
                for (int i = 0; !stop; ++i) {
                    auto r = svc.insert("STOP " + std::to_string(t) + "-" + std::to_string(i), "ID", kEvent);
                    // Status 0 means no reply came, as happens once the program is gone. Such a
                    // report is not counted as answered, and the client ends.
                    if (r.status == 0)
                        return;
                    std::lock_guard lk(mu);
                    answers.push_back(r.body);
                    ++sent;
                    more.notify_all();
                }
            });
        {
            // Waits for 50 answers so that the signal lands in the middle of real traffic.
            std::unique_lock lk(mu);
            more.wait(lk, [&] { return sent >= 50; });
        }
        svc.kill(SIGTERM);
        // Clients are told to stop only after the program has exited, so reports keep arriving
        // throughout the shutdown.
        status = svc.wait();
        stop = true;
        // Joining comes before the Service goes away, as the clients use it, and before answers is
        // read without the lock.
        for (auto &c : clients)
            c.join();
        log = svc.log();
    }
    CHECK_EQ(status, 0);
    CHECK(log.find("stopped") != std::string::npos);
    std::size_t ok = 0;
    for (auto &a : answers)
        ok += a == "OK";
    CHECK_EQ(ok, answers.size()); // everything answered was stored, nothing refused
    // The relisting checks what was stored, not how fast a loaded machine searches.
    Service again(db, {"--page-size", "1000", "--list-timeout-ms", "60000"});
    // Equality cuts both ways. With 57 reports answered OK, 56 rows would mean one was lost, and
    // 58 that one was stored without its client hearing of it.
    CHECK_EQ(parse_list(again.list("stop", 1).body).size(), ok);
}

// A store written before its search indexes were rebuilt newest first:
// seven reports, the fifth hidden and the sixth deleted with `moderate`.
// A copy of the store written before its search indexes were rebuilt
// newest first: seven reports, the fifth hidden and the sixth deleted.
std::string copy_v4_store(const std::string &name)
{
    // The upgrade changes the store it opens, so it is given a copy and the fixture stays at the
    // old version.
    std::string path = env().workdir + "/" + name;
    std::ifstream in(PARVELLAN_TEST_FIXTURES "/store-v4.db", std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    out << in.rdbuf();
    return path;
}

// Keeps the order of the listing, so comparing the result checks the sorting as well as the
// matches.
std::vector<std::string> names(const Reply &r)
{
    std::vector<std::string> out;
    for (auto &rec : parse_list(r.body))
        out.push_back(rec.at("TyrantName:"));
    return out;
}

void upgrade()
{
    const std::string path = copy_v4_store("upgraded.db");
    const std::string db = "sqlite:" + path;
    struct Case
    {
        std::string search;
        std::vector<std::string> names;
    };
    // "%" and "_" are wildcards in SQL's LIKE but must match literally here: as a wildcard, "_"
    // would find all five visible entries. "ÜBER" and "ä" need case folding beyond ASCII, and "黑"
    // is a search of a single character.
    const std::vector<Case> cases = {
        {"", {"abc shop", "Noodle 🍜 bar", "PERCENT 100%", "Ärger Laden", "台北黑店"}},
        {"shop", {"abc shop"}}, // neither the hidden nor the deleted one
        {"黑", {"台北黑店"}},
        {"黑店", {"台北黑店"}},
        {"價格不透明", {"台北黑店"}},
        {"ÜBER", {"Ärger Laden"}},
        {"ä", {"Ärger Laden"}},
        {"100%", {"PERCENT 100%"}},
        {"_", {"PERCENT 100%"}},
        {"🍜", {"Noodle 🍜 bar"}},
        {"deleted", {}},
    };
    {
        Service svc(db, {"--min-interval", "0", "--daily-limit", "0"});
        for (const auto &c : cases)
            CHECK_EQ(names(svc.list(c.search, 1)), c.names);
        CHECK(svc.log().find("rebuilding the search indexes") != std::string::npos);
        CHECK_EQ(svc.insert("NEW shop", "NEW-1", kEvent).body, "OK");
        CHECK_EQ(svc.insert("newer shop", "NEW-2", kEvent).body, "OK");
        // Moderation runs as a second process on the store the service has open, and the very next
        // listing must show its effect.
        CHECK_EQ(run_program({"moderate", "--database", db, "restore", "5"}).status, 0);
        // The restored fifth report returns to its old place by age, last here, and not to the
        // front as if it were new.
        CHECK_EQ(names(svc.list("shop", 1)),
                 (std::vector<std::string>{"newer shop", "NEW shop", "abc shop", "Hidden Shop"}));
    }
    Service again(db);
    CHECK(again.log().find("rebuilding") == std::string::npos); // once only
    // A two-letter search that must find entries from before the rebuild and after it alike.
    CHECK_EQ(names(again.list("op", 1)),
             (std::vector<std::string>{"newer shop", "NEW shop", "abc shop", "Hidden Shop"}));
    CHECK_EQ(names(again.list("黑店", 1)), std::vector<std::string>{"台北黑店"});
}

// Reads the store's schema version directly, without the program. Any failure leaves -1, which
// satisfies neither the check for 4 nor the one for more than 4. Opening read-only keeps a wrong
// path from creating an empty store.
std::int64_t user_version(const std::string &path)
{
    sqlite3 *db = nullptr;
    std::int64_t v = -1;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// SIGTERM while the upgrade rebuilds the indexes of a store large enough
// for that to take seconds: the program gives the rebuild up, leaving the
// store as it was, and exits; the next start redoes it and lists what an
// upgrade lists.
void stop_during_rebuild()
{
    const std::string path = copy_v4_store("stopped.db");
    // A multiple of the 20 entries on a page, so the bulk entries fill exactly 2500 pages.
    constexpr int kBulk = 50000;
    {
        sqlite3 *db = nullptr;
        CHECK_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Writes rows straight into the old store. The number ending each event is i * 7919 %
        // 100003: 7919 for entry 1, and 2944 for entry 13, where 102947 wraps round.
        const std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(kBulk)
            + ") INSERT INTO entries(name, ident, year, event, created_ms, address, rate_key, status, duplicate_key)"
              " SELECT 'bulk shop ' || i, 'BULK-' || i, '2020', 'rude owner, late refund, never again: ' || (i * 7919 % 100003),"
              " 1800000000000 + i, '10.0.0.1', '10.0.0.1', 0, 'bulk-' || i FROM n";
        CHECK_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string db = "sqlite:" + path;
    Service svc(Service::Exactly{{"--port", "0", "--database", db, "--access-code-file", Service::code_file()}});
    // The log line marks the start of the rebuild, so the signal arrives during it. The optional
    // holds the exit status.
    CHECK_EQ(svc.stop_once_logged("rebuilding the search indexes"), std::optional<int>(0));
    CHECK(svc.log().find("signal 15: stopping") != std::string::npos);
    CHECK_EQ(user_version(path), 4); // given up, not finished first

    Service again(db);
    CHECK(again.log().find("rebuilding the search indexes") != std::string::npos);
    // Only a finished rebuild raises the version, so this start did the work the stopped one gave
    // up.
    CHECK(user_version(path) > 4);
    std::vector<std::string> newest, oldest;
    for (int i = 0; i < 20; ++i)
        newest.push_back("bulk shop " + std::to_string(kBulk - i));
    // Page 2500 is the last full one for "bulk" and holds entries 20 down to 1, still newest
    // first.
    for (int i = 20; i >= 1; --i)
        oldest.push_back("bulk shop " + std::to_string(i));
    CHECK_EQ(names(again.list("", 1)), newest);
    CHECK_EQ(names(again.list("bulk", kBulk / 20)), oldest);
    // Identifiers end at 50000, so no longer number begins with 12345 and one entry matches.
    CHECK_EQ(names(again.list("BULK-12345", 1)), std::vector<std::string>{"bulk shop 12345"});
    // Digits after words every entry holds: the index of long grams the upgrade built.
    std::vector<std::string> sevens;
    // Works out the expected matches by the formula of the fill: events whose number starts with
    // 7919. These can only be 7919 itself and 79190 to 79199, at most eleven, so they fit on one
    // page.
    for (int i = kBulk; i >= 1 && sevens.size() < 20; --i)
        if (std::to_string(static_cast<long>(i) * 7919 % 100003).rfind("7919", 0) == 0)
            sevens.push_back("bulk shop " + std::to_string(i));
    // Entry 1 always qualifies. The check keeps the next one from passing on two empty lists.
    CHECK(!sevens.empty());
    CHECK_EQ(names(again.list("never again: 7919", 1)), sevens);
    CHECK_EQ(names(again.list("黑店", 1)), std::vector<std::string>{"台北黑店"});
    // "shop" matches all 50000 bulk entries before the older "abc shop", which therefore stands
    // alone on page 2501. The hidden and the deleted shop stay out after the redone rebuild too.
    CHECK_EQ(names(again.list("shop", kBulk / 20 + 1)), std::vector<std::string>{"abc shop"});
}

} // namespace

int main(int argc, char **argv)
{
    // The scenarios share one workdir but write under different file names there, so none relies
    // on another having run before it.
    return run(argc, argv,
               {{"flags and config", flags_and_config},
                {"access code sources", access_code_sources},
                {"port taken", port_taken},
                {"https", https},
                {"supervisor", supervisor},
                {"clean stop", clean_stop},
                {"upgrade", upgrade},
                {"stop during rebuild", stop_during_rebuild}});
}
