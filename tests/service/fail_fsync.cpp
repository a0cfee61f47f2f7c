// Preloaded into the service by the fault tests: while the file named by
// PARVELLAN_FAIL_FSYNC exists, fsync and fdatasync fail with EIO, as they do
// when the disk reports a write error. Everything else is passed through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool failing()
{
    const char *trigger = std::getenv("PARVELLAN_FAIL_FSYNC");
    return trigger && access(trigger, F_OK) == 0;
}

using SyncFn = int (*)(int);

int sync_or_fail(const char *name, int fd)
{
    if (failing()) {
        errno = EIO;
        return -1;
    }
    auto real = reinterpret_cast<SyncFn>(dlsym(RTLD_NEXT, name));
    return real ? real(fd) : (errno = ENOSYS, -1);
}

} // namespace

extern "C" int fsync(int fd) { return sync_or_fail("fsync", fd); }
extern "C" int fdatasync(int fd) { return sync_or_fail("fdatasync", fd); }
