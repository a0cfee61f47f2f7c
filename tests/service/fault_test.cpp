// The store under faults of its disk and its file: a report is never
// answered "OK" unless it is durable, never "ERROR" if it may be stored.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/service/harness.h"

using namespace harness;

namespace {

const std::string kEvent = "A description long enough to pass";
const std::vector<std::string> kFlags = {"--min-interval", "0", "--daily-limit", "0"};

std::string path_of(const std::string &database) { return database.substr(std::string("sqlite:").size()); }

bool listed(const Service &svc, const std::string &name)
{
    for (auto &rec : parse_list(svc.list(name, 1).body))
        if (rec.at("TyrantName:") == name)
            return true;
    return false;
}

// Once an fsync has failed, the commit may or may not be on disk: the
// service must stop rather than answer, and the next start recovers.
void failed_fsync()
{
    const char *shim = std::getenv("PARVELLAN_FSYNC_SHIM");
    if (!shim) {
        std::cout << "   PARVELLAN_FSYNC_SHIM is not set; skipped" << std::endl;
        return;
    }
    const std::string db = env().new_database();
    const std::string trigger = env().workdir + "/fail-fsync";
    // The preloaded library cannot come after a sanitizer's runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env_add
        = {std::string("LD_PRELOAD=") + shim, "PARVELLAN_FAIL_FSYNC=" + trigger,
           std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    {
        Service svc(db, kFlags, env_add);
        CHECK_EQ(svc.insert("BEFORE FAULT", "ID-1", kEvent).body, "OK");
        std::ofstream(trigger) << "on\n";
        const Reply r = svc.insert("DURING FAULT", "ID-2", kEvent);
        CHECK_EQ(r.status, 0); // neither OK nor ERROR: no answer at all
        CHECK_EQ(svc.wait(), 3);
        CHECK(svc.log().find("durability unknown") != std::string::npos);
    }
    unlink(trigger.c_str());
    Service again(db, kFlags);
    CHECK(listed(again, "BEFORE FAULT"));
    CHECK_EQ(again.insert("AFTER FAULT", "ID-3", kEvent).body, "OK");
    CHECK(listed(again, "AFTER FAULT"));
}

// A store whose file was deleted or replaced under it would accept reports
// that no restart ever finds.
void file_moved()
{
    struct Case
    {
        const char *name;
        bool replace;
    };
    for (const Case c : {Case{"deleted", false}, Case{"replaced", true}}) {
        std::cout << "   " << c.name << std::endl;
        const std::string db = env().new_database();
        Service svc(db, kFlags);
        CHECK_EQ(svc.insert("BEFORE MOVE", "ID-1", kEvent).body, "OK");
        if (c.replace) {
            // A copy of the file is a database too, just not the one open here.
            const std::string copy = path_of(db) + ".copy";
            std::filesystem::copy_file(path_of(db), copy);
            CHECK_EQ(rename(copy.c_str(), path_of(db).c_str()), 0);
        } else {
            CHECK_EQ(unlink(path_of(db).c_str()), 0);
        }
        CHECK_EQ(svc.insert("AFTER MOVE", "ID-2", kEvent).body, "ERROR");
        CHECK_EQ(svc.insert("AFTER MOVE TOO", "ID-3", kEvent).body, "ERROR");
        CHECK(svc.log().find("deleted or replaced") != std::string::npos);
        CHECK(svc.list("", 1).status != 0); // still answering
    }
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {{"failed fsync", failed_fsync}, {"database file moved", file_moved}});
}
