// The service's figures for a Prometheus scraper: counters, gauges and
// histograms that any thread updates without a lock, and their text
// exposition. Labels are short words of the service's own (an endpoint's
// name, a status, an outcome or a cause), never anything a client sent:
// no entry, address, path or code can show here.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parvellan::metrics {

class Gauge
{
public:
    void add(std::int64_t n) { v_.fetch_add(n, std::memory_order_relaxed); }
    void set(std::int64_t n) { v_.store(n, std::memory_order_relaxed); }
    std::int64_t value() const { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> v_{0};
};

// Cumulative buckets as Prometheus has them; observations in the unit the
// bounds are written in.
class Histogram
{
public:
    static constexpr std::size_t kMaxBounds = 16;
    Histogram(std::initializer_list<double> bounds);
    void observe(double v);
    void render(std::string &out, std::string_view name, std::string_view labels) const;

private:
    std::array<double, kMaxBounds> bounds_{};
    std::size_t n_ = 0;
    std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> counts_{}; // the last: above every bound
    std::atomic<std::uint64_t> sum_micro_{0};                         // the sum, in millionths
};

// Counters keyed by up to three label values, made on first use. The table
// is fixed in size and claimed slot by slot with compare-and-swap, so the
// hot path never takes a lock; past its size, counts go to one slot whose
// labels say "other".
class CounterTable
{
public:
    static constexpr std::size_t kSlots = 512;
    explicit CounterTable(std::array<const char *, 3> label_names) : names_(label_names) {}
    void add(std::string_view a, std::string_view b = {}, std::string_view c = {}, std::uint64_t n = 1);
    // One line per counter: name{labels} value.
    void render(std::string &out, std::string_view name) const;

private:
    static constexpr std::size_t kLabel = 32;
    struct Slot
    {
        std::atomic<std::uint64_t> key{0};
        std::atomic<bool> ready{false};
        char labels[3][kLabel] = {};
        std::atomic<std::uint64_t> count{0};
    };
    std::array<const char *, 3> names_;
    std::array<Slot, kSlots> slots_;
    std::atomic<std::uint64_t> overflow_{0};
};

struct Registry
{
    Registry();
    // Every answer, by the route's name, its status and its outcome word.
    CounterTable requests{{"endpoint", "status", "outcome"}};
    // Connections and requests refused before an endpoint saw them, by cause.
    CounterTable refusals{{"cause", nullptr, nullptr}};
    // Requests the store failed (a list it could not serve, a report that got ERROR).
    CounterTable store_errors{{"endpoint", nullptr, nullptr}};
    Gauge connections_open;
    Gauge insert_queue_depth;
    Histogram insert_batch_size{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
    // From the request's header read to its answer written, in seconds.
    Histogram list_seconds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    Histogram insert_seconds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    Gauge ready; // 1 once the store is open and the register answers

    // The text exposition format, version 0.0.4.
    std::string render() const;
};

// The process's one registry; never destroyed, as threads still running at
// exit may count.
Registry &registry();

} // namespace parvellan::metrics
