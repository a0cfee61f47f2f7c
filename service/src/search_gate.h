// Runs searches on a fixed number of threads of their own, in arrival
// order. Searches block on the store; run on the I/O threads they would
// stall every connection sharing the thread, and run all at once dozens of
// them on a few cores would be preempted mid-query, which is what dominates
// tail latency under load.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace parvellan {

class SearchGate {
 public:
  explicit SearchGate(std::size_t slots);
  ~SearchGate();  // finishes every job handed in
  SearchGate(const SearchGate&) = delete;
  SearchGate& operator=(const SearchGate&) = delete;

  std::size_t slots() const { return slots_; }
  // The job must not throw.
  void run(std::function<void()> job);

 private:
  struct Impl;
  std::size_t slots_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parvellan
