// What the HTTP layer hands an endpoint and takes back, free of any HTTP
// library: the endpoints are plain code that the tests of the protocol
// reach through the real server.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace parvellan {

struct Request
{
    std::string body;   // the whole body, at most --max-body bytes
    std::string client; // the client's address, the trusted proxy's word included
};

// Always text/plain UTF-8.
struct Answer
{
    int status = 200;
    std::string body;
    const char *outcome = ""; // one word for the log line
};

inline Answer answer(int status, std::string body, const char *outcome)
{
    return Answer{status, std::move(body), outcome};
}

// Called exactly once, from any thread.
using Done = std::function<void(Answer)>;

// The answer at once, or work that finishes elsewhere (on the store's
// threads) and then calls its Done.
struct Handled
{
    std::optional<Answer> now;
    std::function<void(Done)> later;
};

class Endpoint
{
public:
    virtual ~Endpoint() = default;
    // Runs on an I/O thread: must not block for long.
    virtual Handled handle(Request request) = 0;
};

} // namespace parvellan
