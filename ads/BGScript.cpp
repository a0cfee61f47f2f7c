/*
 * Launch shows a reminder label, requests an interstitial and begins a timed routine that tries to
 * show the ad; the banner calls pass straight through to the ad slots.
 */
#include "ads/BGScript.h"

#include "platform/Elements.h"

namespace ads {

BGScript::BGScript(QObject *parent) : platform::Controller(parent) {}

BGScript::~BGScript() = default;

void BGScript::created() { AdReminderLBL = element("AdReminderLBL"); }

void BGScript::started() { TryToShowInterstitialAd(); }

void BGScript::TryToShowInterstitialAd()
{
    platform::show(AdReminderLBL);
    myAD.LoadInterstitialAd();
    routines().begin(tryToShowInterstitialAd());
}

platform::Routine BGScript::tryToShowInterstitialAd()
{
    co_await platform::waitSeconds(kInterstitialWaitSeconds);
    myAD.ShowLoadInterstitialAd();
    // Runs on both outcomes, so the label goes even when no ad had loaded.
    platform::hide(AdReminderLBL);
}

void BGScript::TryToLoadBannerAd() { myAD.LoadBannerAD(); }
void BGScript::TryToShowBannerAd() { myAD.ShowBannerAD(); }
void BGScript::TryToHideBannerAd() { myAD.HideBannerAD(); }

} // namespace ads
