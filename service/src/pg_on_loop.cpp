#include "service/src/pg_on_loop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <optional>
#include <utility>

namespace parvellan::pg {
namespace {

namespace asio = boost::asio;

struct Op
{
    Op(Conn &c, OnLoopDone d) : conn(c), done(std::move(d)) {}
    // The socket is the connection's: the loop only watches it for a while.
    ~Op()
    {
        if (socket)
            socket->release();
        PQsetnonblocking(conn.raw(), 0);
    }
    Op(const Op &) = delete;
    Op &operator=(const Op &) = delete;

    Conn &conn;
    std::optional<asio::posix::stream_descriptor> socket;
    OnLoopDone done;
    std::unique_ptr<Result> result; // the first; any further one is dropped
};

// Ends the statement's use of the connection before done learns of it, so
// that done may hand the connection on.
void finish(std::shared_ptr<Op> op, bool failed, const std::string &state = {})
{
    if (failed && state.empty())
        op->conn.abandon();
    OnLoopDone done = std::move(op->done);
    std::unique_ptr<Result> result = failed ? nullptr : std::move(op->result);
    op.reset();
    done(std::move(result), state);
}

void await_answer(std::shared_ptr<Op> op);

// Reads what the socket holds, then takes the results while they are
// complete, until libpq says the statement is done (a null result).
void take(std::shared_ptr<Op> op)
{
    PGconn *c = op->conn.raw();
    if (PQconsumeInput(c) != 1)
        return finish(std::move(op), true);
    while (PQisBusy(c) == 0) {
        PGresult *r = PQgetResult(c);
        if (!r) {
            if (!op->result)
                return finish(std::move(op), true);
            auto st = PQresultStatus(op->result->r);
            if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)
                return finish(std::move(op), false);
            const std::string state = sqlstate(op->result->r);
            return finish(std::move(op), true, state);
        }
        if (op->result)
            PQclear(r);
        else
            op->result = std::make_unique<Result>(r);
    }
    await_answer(std::move(op));
}

void await_answer(std::shared_ptr<Op> op)
{
    Op &o = *op;
    o.socket->async_wait(asio::posix::stream_descriptor::wait_read,
                         [op = std::move(op)](boost::system::error_code ec) mutable {
                             if (ec)
                                 return finish(std::move(op), true);
                             take(std::move(op));
                         });
}

// What libpq could not send at once goes as the socket takes it.
void send_rest(std::shared_ptr<Op> op)
{
    Op &o = *op;
    o.socket->async_wait(asio::posix::stream_descriptor::wait_write,
                         [op = std::move(op)](boost::system::error_code ec) mutable {
                             if (ec)
                                 return finish(std::move(op), true);
                             const int left = PQflush(op->conn.raw());
                             if (left < 0)
                                 return finish(std::move(op), true);
                             if (left > 0)
                                 return send_rest(std::move(op));
                             await_answer(std::move(op));
                         });
}

} // namespace

void run_on_loop(asio::io_context &loop, Conn &c, const Prepared &s, const std::vector<std::string> &params,
                 OnLoopDone done)
{
    PGconn *pc = c.raw();
    if (PQstatus(pc) != CONNECTION_OK || PQsetnonblocking(pc, 1) != 0) {
        c.abandon();
        return done(nullptr, {});
    }
    auto op = std::make_shared<Op>(c, std::move(done));
    try {
        op->socket.emplace(loop, PQsocket(pc));
    } catch (const boost::system::system_error &) {
        // The loop could not watch the socket (out of descriptors or memory).
        return finish(std::move(op), true, "");
    }
    std::vector<const char *> values;
    values.reserve(params.size());
    for (auto &p : params)
        values.push_back(p.c_str());
    if (PQsendQueryPrepared(pc, s.name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0) != 1)
        return finish(std::move(op), true);
    const int left = PQflush(pc);
    if (left < 0)
        return finish(std::move(op), true);
    if (left > 0)
        return send_rest(std::move(op));
    await_answer(std::move(op));
}

} // namespace parvellan::pg
