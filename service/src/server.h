// The service put together: the endpoints behind the HTTP server, with the
// search gate, the page cache and the request log they share, and the
// probes that answer before the store is open.
#pragma once

#include <memory>
#include <string>

#include "service/src/http_server.h"
#include "service/src/insert_queue.h"
#include "service/src/settings.h"
#include "service/src/store.h"

namespace parvellan {

class Service
{
public:
    // Ready to listen before there is a store: the probes answer from the
    // start, the register's endpoints 503 until attach().
    Service(const Settings &settings, std::string access_code);
    ~Service(); // finishes the searches handed to the gate

    HttpServer &http();

    // The store is open and migrated: the register answers and /readyz says
    // ready. Once.
    void attach(Store &store, InsertQueue &queue);
    // The store could not be opened: not ready, for good.
    void refuse();
    // A stop has begun: not ready, so that a balancer sends no more; what
    // arrives still gets answered.
    void stopping();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace parvellan
