#pragma once
// An SDK stand-in that draws nothing and writes down every call made to it, in order, with
// loads that finish when and how the test says.

#include "platform/AdBackend.h"

#include <QStringList>

#include <chrono>
#include <optional>

namespace testkit {

class RecordingAdBackend : public platform::AdBackend
{
public:
    // How the loads started from now on end: filled or not, after a delay, or never on
    // their own (finishPendingLoads ends them).
    struct LoadPlan
    {
        bool fills = true;
        std::optional<std::chrono::milliseconds> after = std::chrono::milliseconds(0);
    };

    RecordingAdBackend();
    ~RecordingAdBackend() override;

    // One line per call, e.g. "banner#1 create unit=... size=full-width-adaptive position=bottom",
    // "banner#1 load", "banner#1 show", "interstitial#1 isLoaded=false", "banner#1 destroy".
    QStringList calls() const;
    void clearCalls();

    void planBannerLoads(LoadPlan plan);
    void planInterstitialLoads(LoadPlan plan);
    // Ends every load still pending, filled or not.
    void finishPendingLoads(bool fills);

    std::unique_ptr<platform::BannerView> createBanner(const QString &unitId, platform::BannerSize size,
                                                       platform::BannerPosition position) override;
    std::unique_ptr<platform::InterstitialAd> createInterstitial(const QString &unitId) override;

    struct Journal;

private:
    std::shared_ptr<Journal> m_journal; // shared with the views, which may outlive us
};

} // namespace testkit
