// The insert request: a report of a shop, validated, then decided and
// stored by the insert queue.
#pragma once

#include <string>

#include "endpoint.h"
#include "insert_queue.h"

namespace parvellan {

class InsertEndpoint : public Endpoint {
 public:
  InsertEndpoint(std::string access_code, InsertQueue& queue);
  Handled handle(Request request) override;

 private:
  std::string access_code_;
  InsertQueue& queue_;
};

}  // namespace parvellan
