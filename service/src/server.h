// The service put together: the endpoints behind the HTTP server, with the
// search gate, the page cache and the request log they share.
#pragma once

#include <memory>
#include <string>

#include "insert_queue.h"
#include "settings.h"
#include "store.h"

namespace parvellan {

class Service {
 public:
  Service(const Settings& settings, std::string access_code, Store& store, InsertQueue& queue);
  ~Service();  // finishes the searches handed to the gate

  // Binds the socket; throws std::runtime_error if it cannot (port taken).
  // Returns the bound port.
  int bind();
  // Serves until stop(); returns once requests in flight have been answered.
  void serve();
  // From any thread, also before serve().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parvellan
