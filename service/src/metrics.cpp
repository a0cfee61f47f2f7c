/*
 * Counts what the service does and renders it in the Prometheus text format. Threads update
 * atomics without a lock while a scrape reads them, so one rendering is not a snapshot of a single
 * instant. Labelled counters live in a fixed hash table whose slots are claimed on first use, and
 * histograms keep one count per bucket, added up only when rendered. The registry holds them all
 * and writes each metric's header before its series.
 */
#include "service/src/metrics.h"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <cstring>

namespace parvellan::metrics {
namespace {

// Enough for plain counts: no other data is published through them. Where labels are handed over,
// acquire and release are used instead.
constexpr auto relaxed = std::memory_order_relaxed;

// FNV-1a over the labels, with a separator so that ("ab", "c") and
// ("a", "bc") differ. 0 marks a free slot.
std::uint64_t key_of(std::string_view a, std::string_view b, std::string_view c)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::string_view s : {a, b, c}) {
        for (unsigned char ch : s)
            h = (h ^ ch) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    }
    return h ? h : 1;
}

void put_uint(std::string &out, std::uint64_t v)
{
    // The largest 64-bit value has 20 digits, so the conversion always fits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Shortest digits that read back as the same double, without an exponent and whatever the locale:
// 0.25 gives "0.25".
void put_double(std::string &out, double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

// Label values are the service's own words; anything else is dropped
// rather than escaped, so the exposition stays well formed.
void put_label_value(std::string &out, std::string_view v)
{
    for (char c : v)
        if (c != '"' && c != '\\' && c != '\n')
            out += c;
}

// Must come once per metric name, before its samples, so the registry calls it rather than the
// render methods.
void header(std::string &out, std::string_view name, std::string_view type, std::string_view help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void gauge(std::string &out, std::string_view name, std::string_view help, std::int64_t v)
{
    header(out, name, "gauge", help);
    out += name;
    out += ' ';
    out += std::to_string(v);
    out += '\n';
}

} // namespace

// Bounds must be given in ascending order, because observe searches them by halving. Those past
// kMaxBounds are ignored, and their values then count under +Inf.
Histogram::Histogram(std::initializer_list<double> bounds)
{
    for (double b : bounds)
        if (n_ < kMaxBounds)
            bounds_[n_++] = b;
}

void Histogram::observe(double v)
{
    // The first bound not below v, so a value equal to a bound counts under it, as "le" demands.
    // With bounds 1, 2 and 5, the value 2 goes to index 1 and 7 to index 3, the +Inf bucket.
    const auto at
        = static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.begin() + n_, v) - bounds_.begin());
    counts_[at].fetch_add(1, relaxed);
    // Kept in whole millionths so that an integer add is enough: 0.25 adds 250000. Negative values
    // add nothing, and fractions of a millionth are dropped.
    sum_micro_.fetch_add(static_cast<std::uint64_t>(std::max(0.0, v) * 1e6), relaxed);
}

void Histogram::render(std::string &out, std::string_view name, std::string_view labels) const
{
    std::uint64_t total = 0;
    auto line = [&](std::string_view suffix, std::string_view le, auto value) {
        out += name;
        out += suffix;
        if (!labels.empty() || !le.empty()) {
            out += '{';
            out += labels;
            if (!labels.empty() && !le.empty())
                out += ',';
            if (!le.empty()) {
                out += "le=\"";
                out += le;
                out += '"';
            }
            out += '}';
        }
        out += ' ';
        if constexpr (std::is_floating_point_v<decltype(value)>)
            put_double(out, value);
        else
            put_uint(out, value);
        out += '\n';
    };
    for (std::size_t i = 0; i <= n_; ++i) {
        // Buckets are cumulative in the output: stored counts 2, 0, 1 are written as 2, 2, 3.
        total += counts_[i].load(relaxed);
        std::string le = "+Inf";
        if (i < n_) {
            le.clear();
            put_double(le, bounds_[i]);
        }
        line("_bucket", le, total);
    }
    line("_sum", "", static_cast<double>(sum_micro_.load(relaxed)) / 1e6);
    // Taken from the same running total as the +Inf bucket, so the two agree even while other
    // threads observe.
    line("_count", "", total);
}

// Probes from the hash's slot onward until it meets its own key or a free slot to claim. This
// relies on claimed slots never being freed or rekeyed: a gap would end the search early and start
// a second series for the same labels.
void CounterTable::add(std::string_view a, std::string_view b, std::string_view c, std::uint64_t n)
{
    const std::uint64_t key = key_of(a, b, c);
    for (std::size_t probe = 0; probe < kSlots; ++probe) {
        Slot &s = slots_[(key + probe) % kSlots];
        std::uint64_t seen = s.key.load(std::memory_order_acquire);
        if (seen == 0) {
            // One thread wins the slot. A loser gets the winner's key in seen, so it still counts
            // here if the labels were the same, and probes on otherwise.
            if (s.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel)) {
                const std::string_view values[3] = {a, b, c};
                for (int i = 0; i < 3; ++i) {
                    const auto len = std::min(values[i].size(), kLabel - 1);
                    if (len > 0)
                        std::memcpy(s.labels[i], values[i].data(), len); // an empty view may hold no pointer
                    s.labels[i][len] = '\0';
                }
                // Pairs with the acquire in render, which skips the slot until its labels are
                // complete. Counts added meanwhile are kept and show up in a later scrape.
                s.ready.store(true, std::memory_order_release);
                seen = key;
            }
        }
        if (seen == key) {
            s.count.fetch_add(n, relaxed);
            return;
        }
    }
    // Every slot belongs to other labels: the count is kept, but only under "other".
    overflow_.fetch_add(n, relaxed);
}

void CounterTable::render(std::string &out, std::string_view name) const
{
    auto line = [&](const char *const *values, std::uint64_t v) {
        out += name;
        out += '{';
        bool first = true;
        for (int i = 0; i < 3; ++i) {
            // A table with fewer than three labels leaves the remaining names null, and their
            // values are not written.
            if (!names_[i])
                continue;
            if (!first)
                out += ',';
            first = false;
            out += names_[i];
            out += "=\"";
            put_label_value(out, values[i]);
            out += '"';
        }
        out += "} ";
        put_uint(out, v);
        out += '\n';
    };
    for (const Slot &s : slots_) {
        if (!s.ready.load(std::memory_order_acquire))
            continue;
        const char *values[3] = {s.labels[0], s.labels[1], s.labels[2]};
        line(values, s.count.load(relaxed));
    }
    if (const auto v = overflow_.load(relaxed)) {
        const char *values[3] = {"other", "other", "other"};
        line(values, v);
    }
}

std::string Registry::render() const
{
    std::string out;
    out.reserve(8192);
    header(out, "parvellan_http_requests_total", "counter", "Requests answered, by endpoint, status and outcome.");
    requests.render(out, "parvellan_http_requests_total");
    header(out, "parvellan_refusals_total", "counter",
           "Connections and requests refused before reaching an endpoint, by cause.");
    refusals.render(out, "parvellan_refusals_total");
    header(out, "parvellan_store_errors_total", "counter", "Requests the store failed, by endpoint.");
    store_errors.render(out, "parvellan_store_errors_total");
    gauge(out, "parvellan_connections_open", "Client connections open.", connections_open.value());
    gauge(out, "parvellan_insert_queue_depth", "Reports waiting for a writer of the store.",
          insert_queue_depth.value());
    header(out, "parvellan_insert_batch_size", "histogram", "Reports committed per transaction.");
    insert_batch_size.render(out, "parvellan_insert_batch_size", "");
    header(out, "parvellan_request_duration_seconds", "histogram",
           "From a request's header read to its answer written, by endpoint.");
    list_seconds.render(out, "parvellan_request_duration_seconds", "endpoint=\"list\"");
    // Shares its name with the list series above, so it gets no header of its own; the endpoint
    // label tells them apart.
    insert_seconds.render(out, "parvellan_request_duration_seconds", "endpoint=\"insert\"");
    gauge(out, "parvellan_ready", "1 when the store is open and the register answers.", ready.value());
    return out;
}

Registry::Registry()
{
    // Known from the start, so that a scraper sees 0 before the first one
    // rather than no series at all.
    for (const char *cause : {"max-connections", "max-connections-per-address", "request-timeout", "write-timeout"})
        refusals.add(cause, {}, {}, 0);
    // Adding 0 still claims a slot and stores the labels, which is all render needs to write the
    // series.
    store_errors.add("list", {}, {}, 0);
    store_errors.add("insert", {}, {}, 0);
}

Registry &registry()
{
    // Created on first use, which the language makes safe across threads, and never destroyed, so
    // threads still counting during exit find it alive.
    static Registry *const r = new Registry;
    return *r;
}

} // namespace parvellan::metrics
