#pragma once

#include <memory>
#include <string>

#include "insert_queue.h"
#include "settings.h"
#include "store.h"

namespace httplib {
class Server;
}

namespace parvellan {

// The HTTP front end: routes, form decoding, validation, the list encoding.
class Service {
 public:
  Service(const Settings& settings, std::string access_code, Store& store, InsertQueue& queue);
  ~Service();

  // Binds the socket; throws std::runtime_error if it cannot (port taken).
  // Returns the bound port.
  int bind();
  // Serves until stop(); returns once requests in flight have finished.
  bool serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes an application/x-www-form-urlencoded body; the first occurrence of
// a name wins. Returns false on a malformed escape.
bool parse_form(const std::string& body, std::vector<std::pair<std::string, std::string>>& out);

}  // namespace parvellan
