#pragma once
// The SDK stand-in of desktop builds: house ads from the configuration, drawn by the
// application itself in the ad layer. Loads finish after a configured delay and fill or
// not as configured, so both a late or empty load and a timely one can be had without a
// network.

#include "platform/AdBackend.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace platform {

struct HouseAd
{
    QString textZh;
    QString textEn;
    QString detailZh; // the interstitial's second line; may be empty
    QString detailEn;
    QColor background;
    QColor foreground;
    QString address; // opened when the ad is tapped
};

struct HouseLoad
{
    int delayMilliseconds = 1000;
    bool fills = true;
};

struct HouseInventory
{
    HouseLoad banner;
    HouseLoad interstitial;
    QList<HouseAd> ads;
};

// Reads the inventory setting. Entries that cannot be shown safely (a text missing, an
// address other than https) are left out and logged; odd numbers fall back or are bounded.
HouseInventory parseHouseInventory(const QJsonObject &setting);

class DesktopAdBackend : public AdBackend
{
public:
    DesktopAdBackend();
    ~DesktopAdBackend() override;

    std::unique_ptr<BannerView> createBanner(const QString &unitId, BannerSize size, BannerPosition position) override;
    std::unique_ptr<InterstitialAd> createInterstitial(const QString &unitId) override;

    struct Rotation;

private:
    std::shared_ptr<Rotation> m_rotation; // shared with the views, which may outlive us
};

} // namespace platform
