#pragma once
// One owner's ad slots: a banner and an interstitial, made through the process's ad SDK.
// Each controller that shows ads has its own. Nothing here listens to the SDK; the
// operations only make calls.

#include "platform/AdBackend.h"

#include <memory>
#include <vector>

namespace ads {

class MyAD
{
public:
    MyAD();
    ~MyAD();
    MyAD(const MyAD &) = delete;
    MyAD &operator=(const MyAD &) = delete;

    // Creates a full-width adaptive banner along the bottom for the configured unit and
    // loads it. A banner made before stays alive but hidden, so it can neither leak nor
    // sit on screen where nothing can hide it any more.
    void LoadBannerAD();
    void ShowBannerAD();
    void HideBannerAD();

    // Creates an interstitial for the configured unit and loads it.
    void LoadInterstitialAd();
    // Shows the interstitial if it has finished loading; otherwise nothing happens.
    void ShowLoadInterstitialAd();

    std::unique_ptr<platform::BannerView> bannerView;
    std::unique_ptr<platform::InterstitialAd> interstitial;

private:
    // Replaced slots, kept until the owner ends.
    std::vector<std::unique_ptr<platform::BannerView>> m_earlierBanners;
    std::vector<std::unique_ptr<platform::InterstitialAd>> m_earlierInterstitials;
};

} // namespace ads
