// The insert request: a report of a shop, validated, then decided and
// stored by the insert queue.
#pragma once

#include <string>

#include "service/src/access_code.h"
#include "service/src/endpoint.h"
#include "service/src/insert_queue.h"

namespace parvellan {

class InsertEndpoint : public Endpoint
{
public:
    InsertEndpoint(AccessCheck &access, InsertQueue &queue);
    Handled handle(Request request) override;

private:
    AccessCheck &access_;
    InsertQueue &queue_;
};

} // namespace parvellan
