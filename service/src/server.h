// The service put together: the endpoints behind the HTTP server, with the
// search gate, the page cache and the request log they share.
#pragma once

#include <memory>
#include <string>

#include "http_server.h"
#include "insert_queue.h"
#include "settings.h"
#include "store.h"

namespace parvellan {

class Service {
 public:
  Service(const Settings& settings, std::string access_code, Store& store, InsertQueue& queue);
  ~Service();  // finishes the searches handed to the gate

  HttpServer& http();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parvellan
