/*
 * Wraps the ad SDK calls in two slots, one per kind of ad. Loading puts a fresh object in a slot
 * and retires the previous one to a list; showing and hiding act on whatever the slot holds, so
 * they belong after a load. An empty slot leads to a debug line and an early return.
 */
#include "ads/MyAD.h"

#include "platform/AppConfig.h"
#include "platform/DebugLog.h"

namespace ads {

MyAD::MyAD() = default;

MyAD::~MyAD() = default;

void MyAD::LoadBannerAD()
{
    const QString unit = platform::AppConfig::current().text(QLatin1String(platform::Setting::BannerAdUnit));
    auto banner = platform::adBackend().createBanner(unit, platform::BannerSize::FullWidthAdaptive,
                                                     platform::BannerPosition::Bottom);
    // Assigning over a filled slot would destroy the old banner, so it is hidden and moved to the
    // list first.
    if (bannerView) {
        bannerView->hide();
        m_earlierBanners.push_back(std::move(bannerView));
    }
    bannerView = std::move(banner);
    if (bannerView)
        bannerView->loadAd(platform::AdRequest{});
}

void MyAD::ShowBannerAD()
{
    if (!bannerView) {
        PARVELLAN_DEBUG(lcAds) << "no banner has been loaded; nothing to show";
        return;
    }
    bannerView->show();
}

void MyAD::HideBannerAD()
{
    if (!bannerView) {
        PARVELLAN_DEBUG(lcAds) << "no banner has been loaded; nothing to hide";
        return;
    }
    bannerView->hide();
}

void MyAD::LoadInterstitialAd()
{
    const QString unit = platform::AppConfig::current().text(QLatin1String(platform::Setting::InterstitialAdUnit));
    auto ad = platform::adBackend().createInterstitial(unit);
    if (interstitial)
        m_earlierInterstitials.push_back(std::move(interstitial));
    interstitial = std::move(ad);
    if (interstitial)
        interstitial->loadAd(platform::AdRequest{});
}

void MyAD::ShowLoadInterstitialAd()
{
    if (!interstitial) {
        PARVELLAN_DEBUG(lcAds) << "no interstitial has been requested; nothing to show";
        return;
    }
    // Readiness is checked once, at this moment; an ad that finishes loading later needs another
    // call.
    if (interstitial->isLoaded())
        interstitial->show();
    else
        PARVELLAN_DEBUG(lcAds) << "interstitial has not loaded; not shown";
}

} // namespace ads
