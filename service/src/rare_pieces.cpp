#include "rare_pieces.h"

#include <algorithm>

namespace parvellan {

namespace {
// How many of the newest entries one match of the piece takes on average.
double ids_per_match(const RarePieces::Sample& s) {
  if (s.found < RarePieces::kSampled)  // all its matches: rare all the way down
    return static_cast<double>(s.newest_id + 1) / (static_cast<double>(s.found) + 0.5);
  return static_cast<double>(s.newest_id - s.deepest_id + 1) / static_cast<double>(s.found);
}
}  // namespace

std::vector<std::u32string> RarePieces::rarest(const std::u32string& folded, std::size_t length,
                                               std::size_t how_many, const Measure& measure) {
  std::vector<std::pair<double, std::u32string>> scored;
  for (std::size_t i = 0; i + length <= folded.size(); ++i) {
    std::u32string piece = folded.substr(i, length);
    if (std::any_of(scored.begin(), scored.end(), [&](const auto& s) { return s.second == piece; })) continue;
    const auto now = std::chrono::steady_clock::now();
    double score = 0;
    bool known = false;
    {
      std::lock_guard lk(mu_);
      auto it = known_.find(piece);
      if (it != known_.end() && now - it->second.at < kFresh) {
        score = it->second.ids_per_match;
        known = true;
      }
    }
    // Measured outside the lock: two searches may measure the same piece
    // at once, which costs a little and harms nothing.
    if (!known) {
      score = ids_per_match(measure(piece));
      std::lock_guard lk(mu_);
      if (known_.size() >= kMostKept) known_.clear();
      known_[piece] = {score, now};
    }
    scored.emplace_back(score, std::move(piece));
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::u32string> out;
  for (std::size_t i = 0; i < scored.size() && i < how_many; ++i) out.push_back(std::move(scored[i].second));
  return out;
}

void RarePieces::prefer_plain(const std::u32string& folded) {
  std::lock_guard lk(mu_);
  if (plain_.size() >= kMostKept) plain_.clear();
  plain_[folded] = std::chrono::steady_clock::now();
}

bool RarePieces::plain_preferred(const std::u32string& folded) {
  std::lock_guard lk(mu_);
  auto it = plain_.find(folded);
  if (it == plain_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < kFresh) return true;
  plain_.erase(it);
  return false;
}

}  // namespace parvellan
