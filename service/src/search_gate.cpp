#include "search_gate.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace parvellan {

struct SearchGate::Impl {
  explicit Impl(std::size_t slots) : pool(slots) {}
  boost::asio::thread_pool pool;  // its queue is first in, first out
};

SearchGate::SearchGate(std::size_t slots) : slots_(slots), impl_(std::make_unique<Impl>(slots)) {}

SearchGate::~SearchGate() { impl_->pool.join(); }

void SearchGate::run(std::function<void()> job) { boost::asio::post(impl_->pool, std::move(job)); }

}  // namespace parvellan
