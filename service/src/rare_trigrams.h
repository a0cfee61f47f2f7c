// Which trigrams of a long search the index is asked for: the rarest few
// among the newest entries. The rest of the search is checked on the
// candidates those few give, so a search costs what its rarest pieces cost,
// not what its most common ones do. How rare a trigram is only ever steers
// the plan, never the answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace parvellan {

class RareTrigrams {
 public:
  // How many of the newest entries one match of the trigram (UTF-8) takes
  // on average; larger is rarer.
  using Measure = std::function<double(const std::string& trigram)>;

  // The `how_many` rarest distinct trigrams of `folded` (at least three
  // characters), rarest first. Unknown or old figures are measured anew.
  std::vector<std::string> rarest(const std::u32string& folded, std::size_t how_many, const Measure& measure);

  // A search whose rare trigrams gave too many candidates is left to the
  // phrase of all its trigrams for a while.
  void prefer_phrase(const std::u32string& folded);
  bool phrase_preferred(const std::u32string& folded);

  // Figures older than this are measured again, as reports change them.
  static constexpr std::chrono::seconds kFresh{60};
  // Held at most; past that, all are forgotten and measured as needed.
  static constexpr std::size_t kMostKept = 100'000;

 private:
  struct Known {
    double ids_per_match;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Known> known_;
  std::unordered_map<std::u32string, std::chrono::steady_clock::time_point> phrase_;
};

}  // namespace parvellan
