#include "rare_pieces.h"

#include <algorithm>
#include <optional>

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
  struct Scored {
    std::u32string piece;
    std::optional<double> score;
  };
  std::vector<Scored> scored;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lk(mu_);
    for (std::size_t i = 0; i + length <= folded.size(); ++i) {
      std::u32string piece = folded.substr(i, length);
      if (std::any_of(scored.begin(), scored.end(), [&](const Scored& s) { return s.piece == piece; })) continue;
      std::optional<double> score;
      auto it = known_.find(piece);
      if (it != known_.end() && now - it->second.at < kFresh) score = it->second.ids_per_match;
      scored.push_back({std::move(piece), score});
    }
  }
  // Measured outside the lock: two searches may measure the same piece at
  // once, which costs a little and harms nothing.
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < scored.size(); ++i)
    if (!scored[i].score) unknown.push_back(i);
  const std::size_t measured = std::min(unknown.size(), kMostMeasured);
  for (std::size_t k = 0; k < measured; ++k) {
    Scored& s = scored[unknown[k * unknown.size() / measured]];
    s.score = ids_per_match(measure(s.piece));
    std::lock_guard lk(mu_);
    auto [it, added] = known_.try_emplace(s.piece);
    if (added) {
      if (known_bytes_ + cost(s.piece) > kMostKnownBytes) {
        known_.clear();
        known_bytes_ = 0;
        it = known_.try_emplace(s.piece).first;
      }
      known_bytes_ += cost(s.piece);
    }
    it->second = {*s.score, now};
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score.value_or(0) > b.score.value_or(0); });
  std::vector<std::u32string> out;
  for (std::size_t i = 0; i < scored.size() && i < std::max<std::size_t>(how_many, 1); ++i)
    out.push_back(std::move(scored[i].piece));
  return out;
}

void RarePieces::prefer_plain(const std::u32string& folded) {
  std::lock_guard lk(mu_);
  auto [it, added] = plain_.try_emplace(folded);
  if (added) {
    if (plain_bytes_ + cost(folded) > kMostPlainBytes) {
      plain_.clear();
      plain_bytes_ = 0;
      it = plain_.try_emplace(folded).first;
    }
    plain_bytes_ += cost(folded);
  }
  it->second = std::chrono::steady_clock::now();
}

bool RarePieces::plain_preferred(const std::u32string& folded) {
  std::lock_guard lk(mu_);
  auto it = plain_.find(folded);
  if (it == plain_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < kFresh) return true;
  plain_bytes_ -= cost(it->first);
  plain_.erase(it);
  return false;
}

}  // namespace parvellan
