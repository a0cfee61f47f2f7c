/*
 * Runs the program under test as a child process and gives the tests ways to drive it: form posts
 * over HTTP, raw sockets, signals, its log and its database. run() picks the backend, makes the
 * work directory and publishes one Env through env(), which is usable only while the cases run;
 * Env's destructor then drops the databases and removes the directory. A Service forks the program
 * with its stdout on a pipe and stderr in a log file, and learns the port from the first stdout
 * line. Its destructor stops and reaps the process.
 */
#include "tests/service/harness.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace harness {

std::string base() { return "/BlackShopService"; }

namespace {
// Points at the Env on run()'s stack. It is null before and after the cases, and env()
// dereferences it without a check.
Env *g_env = nullptr;

// Ten letters from a to z, so that the name can stand unquoted in the SQL of new_database() and
// ~Env().
std::string random_suffix()
{
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += static_cast<char>('a' + rd() % 26);
    return s;
}

// postgresql://user@host:port/db?opts with the database replaced.
std::string with_database(const std::string &uri, const std::string &db)
{
    auto scheme = uri.find("://");
    auto slash = uri.find('/', scheme + 3);
    auto query = uri.find('?', scheme + 3);
    // npos is the largest value, so a URI without a path is cut at its query, and one with neither
    // is kept whole.
    std::string head = uri.substr(0, std::min(slash, query));
    std::string tail = query == std::string::npos ? "" : uri.substr(query);
    return head + "/" + db + tail;
}
} // namespace

// Opens a connection for this one call and returns the first column of the first row, or "" when
// the statement yields no rows. A failed connection or statement throws.
std::string pg_exec(const std::string &uri, const std::string &sql)
{
    PGconn *c = PQconnectdb(uri.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string m = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("cannot connect to test server: " + m);
    }
    PGresult *r = PQexec(c, sql.c_str());
    const auto st = PQresultStatus(r);
    // The value and the message are copied here because PQclear and PQfinish free the memory they
    // come from.
    std::string value = st == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    std::string m = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + m);
    return value;
}

Env &env() { return *g_env; }

Env::~Env()
{
    // Each drop has its own try: an exception leaving a destructor would end the program, and one
    // failed drop must not keep the others from running.
    for (auto &db : databases) {
        try {
            // FORCE ends sessions that are still connected, which would otherwise make the drop
            // fail.
            pg_exec(admin_uri, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
        } catch (const std::exception &e) {
            std::cerr << e.what() << std::endl;
        }
    }
    // The directory name is still empty when run() returned before mkdtemp, for instance on a
    // skip.
    if (!workdir.empty())
        std::system(("rm -rf '" + workdir + "'").c_str());
}

// For SQLite this only makes up a fresh file name; nothing is created here. For PostgreSQL the
// database is created at once, and is noted for ~Env() only after CREATE DATABASE has succeeded.
std::string Env::new_database()
{
    static int n = 0;
    ++n;
    if (backend == "sqlite")
        return "sqlite:" + workdir + "/store" + std::to_string(n) + ".db";
    const std::string name = "parvellan_test_" + random_suffix();
    pg_exec(admin_uri, "CREATE DATABASE " + name);
    databases.push_back(name);
    return with_database(admin_uri, name);
}

int run(int argc, char **argv, const std::vector<std::pair<std::string, std::function<void()>>> &cases)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " PROGRAM sqlite|postgres [CASE...]" << std::endl;
        return 2;
    }
    // Writing to a connection the service has closed then fails with EPIPE instead of killing the
    // test. An ignored signal stays ignored across exec, so the started program inherits this too.
    signal(SIGPIPE, SIG_IGN);
    Env e;
    g_env = &e;
    e.program = argv[1];
    e.backend = argv[2];
    if (e.backend == "postgres-standby") {
        const char *uri = std::getenv("PARVELLAN_TEST_POSTGRES_STANDBY");
        if (!uri || !*uri) {
            std::cout << "PARVELLAN_TEST_POSTGRES_STANDBY is not set; skipping" << std::endl;
            return kSkip;
        }
        e.standby_uri = uri;
        // From here on a standby run is an ordinary postgres run, so the next block still demands
        // the primary's URI. Only standby_uri tells the two apart, in harness_args().
        e.backend = "postgres";
    }
    if (e.backend == "postgres") {
        const char *uri = std::getenv("PARVELLAN_TEST_POSTGRES");
        if (!uri || !*uri) {
            std::cout << "PARVELLAN_TEST_POSTGRES is not set; skipping" << std::endl;
            return kSkip;
        }
        e.admin_uri = uri;
    } else if (e.backend != "sqlite") {
        std::cerr << "unknown backend " << e.backend << std::endl;
        return 2;
    }
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/parvellan-test-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    e.workdir = tmpl;
    const int status = run_cases(cases, {argv + 3, argv + argc});
    g_env = nullptr;
    return status;
}

namespace {
std::string read_file(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The caller keeps its own out_fd and err_fd and has to close them. In the child dup2 makes copies
// without the close-on-exec flag, so these survive exec as stdout and stderr.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env_add, int out_fd, int err_fd)
{
    // Read before the fork: if the test dies before the child's prctl takes effect, no death
    // signal will come, but getppid() then differs from this value and the child exits.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A test that ctest kills at its timeout must not leave its service
        // running: the child dies with the test (services are started from
        // the test's main thread, whose end this follows).
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // putenv stores the pointer itself, not a copy. The strings live in the child's own memory
        // until execv replaces it.
        for (auto &kv : env_add)
            putenv(const_cast<char *>(kv.c_str()));
        std::vector<char *> av;
        for (auto &a : args)
            av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
        // Reached only if execv failed. _exit skips the exit handlers and the buffered output that
        // the child copied from the test.
        _exit(127);
    }
    return pid;
}

// An exit code is returned as it is, and death by a signal as 128 plus its number: exit(3) gives
// 3, SIGKILL (9) gives 137.
int decode_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }
} // namespace

std::string Service::code_file()
{
    std::string path = env().workdir + "/code";
    std::ofstream(path) << kCode << "\n";
    return path;
}

namespace {
std::vector<std::string> harness_args(const std::string &database, const std::vector<std::string> &flags)
{
    // Port 0 lets the system choose a free port, which listening() then reads from the service's
    // output.
    std::vector<std::string> args = {"--port", "0", "--database", database, "--access-code-file", Service::code_file()};
    // With a standby, every service searches there (the database, created
    // on the primary, reaches it by replication).
    if (!env().standby_uri.empty() && database.rfind("sqlite:", 0) != 0) {
        // Takes the database name from between the last slash and the query. Without a query, npos
        // - slash - 1 is still longer than the string, so substr takes the rest.
        const auto slash = database.rfind('/'), query = database.find('?', slash);
        args.insert(
            args.end(),
            {"--read-database", with_database(env().standby_uri, database.substr(slash + 1, query - slash - 1))});
    }
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
}
} // namespace

// The delegated constructor has finished before listening() runs, so the object counts as built:
// if listening() throws, the destructor still runs and cleans up.
Service::Service(std::string database, const std::vector<std::string> &flags, const std::vector<std::string> &env_add)
    : Service(Exactly{harness_args(database, flags), env_add})
{
    database_ = std::move(database);
    listening();
}

// Passes on just the given arguments and returns without waiting for the service to be ready.
// port_ is not set here but by listening().
Service::Service(const Exactly &program)
{
    static int n = 0;
    log_path_ = env().workdir + "/service" + std::to_string(++n) + ".log";
    // Finds the value that follows "--database"; the bound keeps i + 1 inside the list when the
    // option comes last.
    for (std::size_t i = 0; i + 1 < program.args.size(); ++i)
        if (program.args[i] == "--database")
            database_ = program.args[i + 1];
    std::vector<std::string> args = {env().program};
    args.insert(args.end(), program.args.begin(), program.args.end());
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int err_fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = spawn(args, program.env_add, pipefd[1], err_fd);
    // If the test kept this write end open, listening() would never see end of file from a service
    // that died before printing its line.
    close(pipefd[1]);
    close(err_fd);
    stdout_ = pipefd[0];
}

// Blocks until the service prints a whole line or closes its stdout; there is no time limit.
void Service::listening()
{
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n')
        line += c;
    close(stdout_);
    stdout_ = -1;
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) {
        // Waiting for the process to end first makes the log quoted in the exception complete.
        wait();
        throw std::runtime_error("service did not start: " + read_file(log_path_));
    }
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
}

Service::~Service()
{
    if (stdout_ >= 0)
        close(stdout_);
    if (pid_ > 0) {
        kill(SIGTERM);
        wait();
    }
}

void Service::kill(int sig)
{
    // After wait() pid_ is -1, and ::kill with -1 would signal every process the user may signal.
    if (pid_ > 0)
        ::kill(pid_, sig);
}

// Reaps the process and returns its decoded status. A later call returns -1, which decode_status()
// does not produce, because the status can be collected only once.
int Service::wait()
{
    if (pid_ <= 0)
        return -1;
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return decode_status(st);
}

// Returns nothing if the process is still running when the time is up; it then stays unreaped and
// can be waited for again. A descriptor is polled because waitpid has no timeout.
std::optional<int> Service::wait_for(std::chrono::milliseconds within)
{
    if (pid_ <= 0)
        return -1;
    // The process's own descriptor turns readable once it has ended.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0)
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, static_cast<int>(within.count()))) < 0 && errno == EINTR) {}
    close(fd);
    if (ready <= 0)
        return std::nullopt;
    return wait();
}

std::string Service::log() const { return read_file(log_path_); }

// Returns nothing in two cases: the text never appeared, and the service is left running, or it
// did not end after SIGTERM and was sent SIGKILL. In both the destructor still reaps it.
std::optional<int> Service::stop_once_logged(const std::string &text)
{
    if (!log_shows(text, std::chrono::minutes(2)))
        return std::nullopt;
    kill(SIGTERM);
    const auto status = wait_for(std::chrono::minutes(2));
    if (!status)
        kill(SIGKILL);
    return status;
}

bool Service::log_shows(const std::string &text, std::chrono::milliseconds within) const
{
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0 || inotify_add_watch(fd, log_path_.c_str(), IN_MODIFY) < 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("inotify: " + why);
    }
    const auto until = std::chrono::steady_clock::now() + within;
    // Watched before the first look, so that no write falls between the two.
    bool shown = false;
    while (!(shown = log().find(text) != std::string::npos)) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A poll that times out or is interrupted does not end the loop by itself, so the log is
        // looked at once more before the remaining time is checked again.
        if (left.count() <= 0 || (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR))
            break;
        char events[4096];
        // Empties the queue until the non-blocking read fails, so that the next poll waits for a
        // new write. The events' contents do not matter, as the whole log is read again.
        while (::read(fd, events, sizeof events) > 0) {}
    }
    close(fd);
    return shown;
}

// Encodes a form body: the pair {"a", "x y&"} becomes "a=x+y%26".
std::string form_encode(const std::vector<std::pair<std::string, std::string>> &form)
{
    std::string out;
    auto enc = [&](const std::string &s) {
        // Bytes are taken as unsigned because isalnum is undefined for negative values, and a
        // negative char would print as more than two hex digits.
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
    };
    for (auto &[k, v] : form) {
        if (!out.empty())
            out += '&';
        enc(k);
        out += '=';
        enc(v);
    }
    return out;
}

// Each call uses a client of its own. Without an answer the Reply keeps its initial status, which
// the fault tests compare with 0.
Reply Service::post(const std::string &path, const std::vector<std::pair<std::string, std::string>> &form,
                    const std::string &forwarded_for) const
{
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(30);
    httplib::Headers h;
    if (!forwarded_for.empty())
        h.emplace("X-Forwarded-For", forwarded_for);
    auto r = cli.Post(path, h, form_encode(form), "application/x-www-form-urlencoded");
    Reply out;
    if (r) {
        out.status = r->status;
        out.body = r->body;
        for (auto &[k, v] : r->headers)
            out.headers.emplace(k, v);
    }
    return out;
}

Reply Service::list(const std::string &search, int page) const
{
    return post(base() + "/GetALLBlackShop_V1.php",
                {{"SearchText", search}, {"CurrentPage", std::to_string(page)}, {"PassCode", kCode}});
}

Reply Service::insert(const std::string &name, const std::string &ident, const std::string &event,
                      const std::string &year, const std::string &forwarded_for, const std::string &code) const
{
    return post(
        base() + "/InsertShopDetail.php",
        {{"TyrantName", name}, {"TyrantID", ident}, {"TyrantEvent", event}, {"TyrantYear", year}, {"PassCode", code}},
        forwarded_for);
}

// Runs the program to its end, without a time limit. Output goes to files, so a child that prints
// a lot cannot block on a full pipe, and they are read only after the process has ended.
Finished run_program(const std::vector<std::string> &args, const std::vector<std::string> &env_add)
{
    static int n = 0;
    ++n;
    const std::string out = env().workdir + "/run" + std::to_string(n) + ".out";
    const std::string err = env().workdir + "/run" + std::to_string(n) + ".err";
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> full = {env().program};
    full.insert(full.end(), args.begin(), args.end());
    pid_t pid = spawn(full, env_add, o, e);
    close(o);
    close(e);
    int st = 0;
    waitpid(pid, &st, 0);
    return {decode_status(st), read_file(out), read_file(err)};
}

// Each record ends in ";;;" and its fields are split by "||"; text after the last ";;;" is
// dropped. "TyrantNo:1||TyrantName:A;;;" gives one record with "TyrantNo:" as 1 and "TyrantName:"
// as A. The keys keep their colon, and a key that is not found is left out of the record.
std::vector<Record> parse_list(const std::string &body)
{
    static const char *keys[] = {"TyrantNo:",    "TyrantName:",      "TyrantID:",      "TyrantYear:",
                                 "TyrantEvent:", "EstablishedDate:", "EstablishedIP:", "Status:"};
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        auto at = body.find(";;;", from);
        if (at == std::string::npos)
            break;
        pieces.push_back(body.substr(from, at - from));
        from = at + 3;
    }
    std::vector<Record> out;
    for (auto &p : pieces) {
        Record r;
        for (const char *k : keys) {
            auto at = p.find(k);
            if (at == std::string::npos)
                continue;
            std::string rest = p.substr(at + std::strlen(k));
            r[k] = rest.substr(0, rest.find("||"));
        }
        out.push_back(r);
    }
    return out;
}

} // namespace harness

#include <sqlite3.h>

namespace harness {
namespace {
void sqlite_exec(const std::string &database, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // Cuts off the 7 characters of "sqlite:".
    sqlite3_open(database.substr(7).c_str(), &db);
    // The service may hold a lock on the same file; this waits up to 5 seconds for it instead of
    // failing at once.
    sqlite3_busy_timeout(db, 5000);
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string m = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(sql + ": " + m);
}
} // namespace

// Makes every insert into entries fail inside the database while reads go on working. The table
// must exist already, and a second call before repair_inserts() throws because the trigger's name
// is taken.
void break_inserts(const std::string &database)
{
    if (database.rfind("sqlite:", 0) == 0)
        sqlite_exec(
            database,
            "CREATE TRIGGER test_broken BEFORE INSERT ON entries BEGIN SELECT RAISE(ABORT, 'broken for a test'); END");
    else
        pg_exec(database,
                "CREATE FUNCTION test_broken() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN RAISE EXCEPTION 'broken for a test'; END$$;"
                "CREATE TRIGGER test_broken BEFORE INSERT ON entries FOR EACH ROW EXECUTE FUNCTION test_broken()");
}

void repair_inserts(const std::string &database)
{
    if (database.rfind("sqlite:", 0) == 0)
        sqlite_exec(database, "DROP TRIGGER test_broken");
    else
        pg_exec(database, "DROP TRIGGER test_broken ON entries; DROP FUNCTION test_broken()");
}
} // namespace harness

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace harness {

Raw::Raw(int port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        // Saved before close, which may overwrite errno. The socket is closed here because no
        // destructor runs for an object whose constructor throws.
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error(std::string("connect: ") + std::strerror(e));
    }
}

Raw::~Raw()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// One send may take only part of the bytes, so it repeats from where the last one stopped. On
// false, some of them may already have been sent.
bool Raw::send(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the next whole answer, including an interim one with status 100. On timeout, close or
// error it returns an empty Reply, and the bytes of an unfinished answer stay in unread_.
Reply Raw::read_reply(std::chrono::milliseconds within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    char buf[65536];
    for (;;) {
        // Whatever follows the answer stays for the next read.
        std::size_t at = 0;
        Reply r;
        if (next_reply(unread_, at, r)) {
            unread_.erase(0, at);
            return r;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return {};
        unread_.append(buf, static_cast<std::size_t>(n));
    }
}

// Starts with what read_reply() left over. The limit applies to each pause between arrivals, not
// to the whole call, so a peer that keeps sending keeps it going.
std::string Raw::read_until_close(std::chrono::milliseconds quiet)
{
    std::string out = std::move(unread_);
    unread_.clear();
    char buf[65536];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            return out;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Here the limit covers the whole call. Data that arrives meanwhile is thrown away, and a receive
// error such as a reset counts as closed too.
bool Raw::closed_within(std::chrono::milliseconds within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    char buf[65536];
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
}

// Parses one answer starting at `at` and moves `at` past it. On false `at` is unchanged, so a
// caller can add bytes and try again, but r may already be partly filled. Only Content-Length sets
// the body's size; without it the body is empty.
bool next_reply(const std::string &bytes, std::size_t &at, Reply &r)
{
    const auto end = bytes.find("\r\n\r\n", at);
    if (end == std::string::npos)
        return false;
    r = Reply{};
    std::istringstream head(bytes.substr(at, end - at));
    std::string line;
    std::getline(head, line);
    if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12)
        return false;
    // In "HTTP/1.1 200 OK" the code is at positions 9 to 11, which the length check above
    // guarantees to exist.
    r.status = std::stoi(line.substr(9, 3));
    std::size_t length = 0;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        // Header names are stored in lower case, so look them up that way.
        for (auto &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length")
            length = std::stoul(value);
        r.headers.emplace(name, value);
    }
    if (end + 4 + length > bytes.size())
        return false;
    r.body = bytes.substr(end + 4, length);
    // For "HTTP/1.1 200 OK", "Content-Length: 2" and the body "OK", the blank line is found at 34,
    // the body starts at 38 and `at` becomes 40.
    at = end + 4 + length;
    return true;
}

// Splits everything received on a connection into answers, leaving out interim ones with status
// 100. It stops at the first answer that is incomplete.
std::vector<Reply> parse_replies(const std::string &bytes)
{
    std::vector<Reply> out;
    std::size_t at = 0;
    Reply r;
    while (next_reply(bytes, at, r))
        if (r.status != 100)
            out.push_back(std::move(r));
    return out;
}

// Peak resident memory in kB, taken from a line such as "VmHWM:   1234 kB"; stol skips the blanks
// and stops at the unit. It gives -1 once the process has ended, so ask while it is running.
long peak_rss_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace harness
