#include <string>
#include <vector>

#include "service/src/instance.h"
#include "service/src/log.h"
#include "service/src/moderate.h"
#include "service/src/store.h"

using namespace parvellan;

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "moderate")
            return moderate({args.begin() + 1, args.end()});
        return serve(args);
    } catch (const StoreError &e) {
        // The store may only be unreachable for now: worth a restart, unlike
        // the bad settings below.
        log::warning(std::string("parvellan-register: ") + e.what());
        return 1;
    } catch (const std::exception &e) {
        log::warning(std::string("parvellan-register: ") + e.what());
        return 2;
    }
}
