/*
 * Cuts a search into overlapping trigrams and returns those with the highest scores, in UTF-8.
 * Scores younger than kFresh come from known_; each other distinct trigram costs one call of the
 * caller's function. A second table remembers for as long which searches go to the phrase instead,
 * and one mutex guards both.
 */
#include "rare_trigrams.h"

#include <algorithm>

#include "text.h"

namespace parvellan {

std::vector<std::string> RareTrigrams::rarest(const std::u32string& folded, std::size_t how_many,
                                              const Measure& measure) {
  std::vector<std::pair<double, std::string>> scored;
  // The sum avoids wrapping below zero: a text under three characters yields nothing.
  for (std::size_t i = 0; i + 3 <= folded.size(); ++i) {
    std::string t = text::encode_utf8(folded.substr(i, 3));
    if (std::any_of(scored.begin(), scored.end(), [&](const auto& s) { return s.second == t; })) continue;
    const auto now = std::chrono::steady_clock::now();
    double score = 0;
    bool known = false;
    {
      std::lock_guard lk(mu_);
      auto it = known_.find(t);
      if (it != known_.end() && now - it->second.at < kFresh) {
        score = it->second.ids_per_match;
        known = true;
      }
    }
    // Measured outside the lock: two searches may measure the same
    // trigram at once, which costs a little and harms nothing.
    if (!known) {
      score = measure(t);
      std::lock_guard lk(mu_);
      // Checked before the insert, so the table never holds more than kMostKept entries.
      if (known_.size() >= kMostKept) known_.clear();
      known_[t] = {score, now};
    }
    scored.emplace_back(score, std::move(t));
  }
  // Stable, so equally rare trigrams stay in the order of the text.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < scored.size() && i < how_many; ++i) out.push_back(std::move(scored[i].second));
  return out;
}

void RareTrigrams::prefer_phrase(const std::u32string& folded) {
  std::lock_guard lk(mu_);
  if (phrase_.size() >= kMostKept) phrase_.clear();
  phrase_[folded] = std::chrono::steady_clock::now();
}

bool RareTrigrams::phrase_preferred(const std::u32string& folded) {
  std::lock_guard lk(mu_);
  auto it = phrase_.find(folded);
  if (it == phrase_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < kFresh) return true;
  // Expired entries leave only when asked for again, or when the full table is cleared.
  phrase_.erase(it);
  return false;
}

}  // namespace parvellan
