/*
 * Implements the ad backend as a recorder: backend and views append text lines to one shared
 * journal, which also holds the load plans and the loads still waiting. A view's load ends through
 * a timer, or through finishPendingLoads when its plan has no delay. Timed loads need a running
 * event loop, even with a delay of zero.
 */
#include "tests/support/RecordingAds.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace testkit {

using namespace platform;

// State shared by the backend and its views through shared_ptr, so a view destroyed after the
// backend can still record its end.
struct RecordingAdBackend::Journal
{
    QStringList calls;
    LoadPlan bannerPlan;
    LoadPlan interstitialPlan;
    int banners = 0;
    int interstitials = 0;
    // Loads waiting for finishPendingLoads; a view that ends takes its own out.
    std::vector<std::pair<const void *, std::function<void(bool)>>> pending;

    void drop(const void *view)
    {
        std::erase_if(pending, [view](const auto &p) { return p.first == view; });
    }
};

namespace {

// The part both formats share: a name for the journal and a load that ends as planned.
class RecordedView
{
public:
    RecordedView(std::shared_ptr<RecordingAdBackend::Journal> journal, QString name)
        : m_journal(std::move(journal)), m_name(std::move(name))
    {}
    // The waiting callback holds a raw pointer to this view, so it must leave the journal before
    // the view is gone.
    ~RecordedView()
    {
        m_journal->drop(this);
        record(QStringLiteral("destroy"));
    }
    // Pending loads are keyed by the view's address and capture it, so a copy would not own them
    // and would record a second destroy.
    RecordedView(const RecordedView &) = delete;
    RecordedView &operator=(const RecordedView &) = delete;

    void record(const QString &call) const { m_journal->calls.append(m_name + QLatin1Char(' ') + call); }

    void startLoad(const RecordingAdBackend::LoadPlan &plan)
    {
        record(QStringLiteral("load"));
        m_journal->drop(this);
        // Replacing the context destroys the old one, which cancels its timer; drop() above does
        // the same for a load without a delay. The context also dies with the view, so no timer
        // reaches a dead one.
        m_context = std::make_unique<QObject>(); // a newer load supersedes a pending one
        if (plan.after) {
            // Copied now, so a plan changed later leaves this load's outcome alone.
            const bool fills = plan.fills;
            QTimer::singleShot(*plan.after, m_context.get(), [this, fills] { m_loaded = fills; });
        } else {
            m_journal->pending.emplace_back(this, [this](bool fills) { m_loaded = fills; });
        }
    }

    bool loaded() const { return m_loaded; }
    void consume() { m_loaded = false; }
    RecordingAdBackend::Journal &journal() { return *m_journal; }

private:
    std::shared_ptr<RecordingAdBackend::Journal> m_journal;
    QString m_name;
    std::unique_ptr<QObject> m_context;
    bool m_loaded = false;
};

class RecordedBanner : public BannerView
{
public:
    RecordedBanner(std::shared_ptr<RecordingAdBackend::Journal> journal, QString name)
        : m_view(std::move(journal), std::move(name))
    {}
    // The plan is read at each load, so a new plan also applies to banners created earlier.
    void loadAd(const AdRequest &) override { m_view.startLoad(m_view.journal().bannerPlan); }
    void show() override { m_view.record(QStringLiteral("show")); }
    void hide() override { m_view.record(QStringLiteral("hide")); }

private:
    RecordedView m_view;
};

class RecordedInterstitial : public InterstitialAd
{
public:
    RecordedInterstitial(std::shared_ptr<RecordingAdBackend::Journal> journal, QString name)
        : m_view(std::move(journal), std::move(name))
    {}
    void loadAd(const AdRequest &) override { m_view.startLoad(m_view.journal().interstitialPlan); }
    bool isLoaded() const override
    {
        // Each query is journalled with its answer, so polling adds a line every time.
        m_view.record(m_view.loaded() ? QStringLiteral("isLoaded=true") : QStringLiteral("isLoaded=false"));
        return m_view.loaded();
    }
    void show() override
    {
        m_view.record(QStringLiteral("show"));
        // One fill serves one show: after load, fill and show, isLoaded gives false until another
        // load fills.
        m_view.consume();
    }

private:
    RecordedView m_view;
};

} // namespace

RecordingAdBackend::RecordingAdBackend() : m_journal(std::make_shared<Journal>()) {}

RecordingAdBackend::~RecordingAdBackend() = default;

QStringList RecordingAdBackend::calls() const { return m_journal->calls; }

// Clears the lines only; plans, pending loads and view numbers carry on, so after banner#1 the
// next is still banner#2.
void RecordingAdBackend::clearCalls() { m_journal->calls.clear(); }

void RecordingAdBackend::planBannerLoads(LoadPlan plan) { m_journal->bannerPlan = plan; }

void RecordingAdBackend::planInterstitialLoads(LoadPlan plan) { m_journal->interstitialPlan = plan; }

void RecordingAdBackend::finishPendingLoads(bool fills)
{
    // Takes the whole list out, leaving the journal's empty, so each waiting load ends once.
    auto pending = std::exchange(m_journal->pending, {});
    for (auto &p : pending)
        p.second(fills);
}

std::unique_ptr<BannerView> RecordingAdBackend::createBanner(const QString &unitId, BannerSize size,
                                                             BannerPosition position)
{
    // Incremented before use, so numbering starts at 1; banners and interstitials count
    // separately.
    const QString name = QStringLiteral("banner#%1").arg(++m_journal->banners);
    m_journal->calls.append(
        QStringLiteral("%1 create unit=%2 size=%3 position=%4")
            .arg(name, unitId,
                 size == BannerSize::FullWidthAdaptive ? QStringLiteral("full-width-adaptive") : QStringLiteral("?"),
                 position == BannerPosition::Bottom ? QStringLiteral("bottom") : QStringLiteral("?")));
    return std::make_unique<RecordedBanner>(m_journal, name);
}

std::unique_ptr<InterstitialAd> RecordingAdBackend::createInterstitial(const QString &unitId)
{
    const QString name = QStringLiteral("interstitial#%1").arg(++m_journal->interstitials);
    m_journal->calls.append(QStringLiteral("%1 create unit=%2").arg(name, unitId));
    return std::make_unique<RecordedInterstitial>(m_journal, name);
}

} // namespace testkit
