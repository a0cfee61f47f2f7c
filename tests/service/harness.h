// Drives the real parvellan-register program over real HTTP on loopback.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/service/check.h"

namespace harness {

// argv: program backend(sqlite|postgres|postgres-standby). For postgres,
// PARVELLAN_TEST_POSTGRES must hold a URI, or the test exits with kSkip;
// postgres-standby also needs PARVELLAN_TEST_POSTGRES_STANDBY, a hot
// standby of that server, which then serves every service's searches.
constexpr int kSkip = 77;
struct Env
{
    std::string program; // path of parvellan-register
    std::string backend;
    std::string workdir; // private temporary directory
    std::string admin_uri;
    std::string standby_uri;            // empty unless searches go to a standby
    std::vector<std::string> databases; // created for this run
    ~Env();
    // A fresh, empty store for one service.
    std::string new_database();
};
Env &env();
int run(int argc, char **argv, const std::vector<std::pair<std::string, std::function<void()>>> &cases);
// Runs one statement on a PostgreSQL server: the first value of its first
// row, "" when there is none; throws if it fails.
std::string pg_exec(const std::string &uri, const std::string &sql);

inline const std::string kCode = "Zq7-pass+&=%code";

struct Reply
{
    int status = 0; // 0: no response
    std::string body;
    std::multimap<std::string, std::string> headers;
};

class Service
{
public:
    // Starts the program with the given extra flags and the test access code,
    // and waits until it is listening; env_add holds NAME=VALUE entries added
    // to its environment.
    explicit Service(std::string database, const std::vector<std::string> &flags = {},
                     const std::vector<std::string> &env_add = {});
    // The program with exactly these arguments, none of the harness's own,
    // and back at once: listening() waits for the register to answer.
    struct Exactly
    {
        std::vector<std::string> args;
        std::vector<std::string> env_add = {};
    };
    explicit Service(const Exactly &program);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string &database() const { return database_; }
    void kill(int sig);
    int wait(); // exit status, or 128 + signal
    // As wait(), or nothing if the program is still running after `within`.
    std::optional<int> wait_for(std::chrono::milliseconds within);
    // Reads the line the program prints once the register answers, and takes
    // its port; throws if the program ends first.
    void listening();
    std::string log() const;
    // Whether the log holds `text`, or comes to within `within`: woken by
    // each write to it.
    bool log_shows(const std::string &text, std::chrono::milliseconds within) const;
    // Stops the program with SIGTERM once its log shows `text`: its exit
    // status, or nothing if `text` never came or the program did not stop
    // (a program that did not stop is killed). Both waits are bounds
    // against a hang only.
    std::optional<int> stop_once_logged(const std::string &text);
    // A file holding kCode, for --access-code-file.
    static std::string code_file();

    Reply post(const std::string &path, const std::vector<std::pair<std::string, std::string>> &form,
               const std::string &forwarded_for = "") const;
    Reply list(const std::string &search, int page) const;
    Reply insert(const std::string &name, const std::string &ident, const std::string &event,
                 const std::string &year = "2021", const std::string &forwarded_for = "",
                 const std::string &code = kCode) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int stdout_ = -1; // the program's, until its first line is read
    std::string database_, log_path_;
};

// Starts the program and returns its exit status and what it wrote.
struct Finished
{
    int status;
    std::string out, err;
};
Finished run_program(const std::vector<std::string> &args, const std::vector<std::string> &env_add = {});

std::string form_encode(const std::vector<std::pair<std::string, std::string>> &form);

// The client's reading of a list body: split at ";;;", first occurrence of
// each key, value up to the next "||".
using Record = std::map<std::string, std::string>;
std::vector<Record> parse_list(const std::string &body);

std::string base(); // "/BlackShopService"

} // namespace harness

namespace harness {
// Makes every further insert fail inside the store, or undoes that; the
// service's own connections are left alone.
void break_inserts(const std::string &database);
void repair_inserts(const std::string &database);
} // namespace harness

namespace harness {
// One TCP connection for bytes no well-behaved client sends.
class Raw
{
public:
    explicit Raw(int port); // throws if it cannot connect
    ~Raw();
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;
    int fd() const { return fd_; }
    bool send(const std::string &bytes); // false once the peer is gone
    // The next whole answer, an interim one too; status 0 if the peer closes
    // or `within` passes first.
    Reply read_reply(std::chrono::milliseconds within = std::chrono::milliseconds(10000));
    // Everything until the peer closes; stops early after `quiet` without a byte.
    std::string read_until_close(std::chrono::milliseconds quiet = std::chrono::milliseconds(3000));
    // Whether the peer closes (or resets) within `within`, dropping anything it sends.
    bool closed_within(std::chrono::milliseconds within);

private:
    int fd_ = -1;
    std::string unread_; // what read_reply took past its answer
};

// The answers in a stream of bytes, in order; a cut-off last one is left out.
std::vector<Reply> parse_replies(const std::string &bytes);
// The answer that starts at `at`, interim ones included; false, `at` left
// as it was, when none is whole there.
bool next_reply(const std::string &bytes, std::size_t &at, Reply &r);

// The program's peak resident memory (VmHWM), in kB.
long peak_rss_kb(pid_t pid);
} // namespace harness
