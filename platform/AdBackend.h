#pragma once
// The application's view of a mobile advertising SDK: banner views and interstitials, and
// nothing more than the placement asks of them. Which SDK stands behind these classes is
// chosen once per process: the house-ad one drawn by the application itself (desktop), a
// recording one in tests, or an adapter for a phone's ad network in a phone build.
//
// No load, failure, open or close event is offered: the placement only makes calls and
// asks an interstitial whether it has loaded.

#include <QString>

#include <memory>

namespace platform {

// What is asked of the network with an ad. The application asks without targeting or any
// other option, so a request carries nothing; an adapter builds its SDK's default request.
struct AdRequest
{};

// The application only uses full-width banners whose height the SDK picks for the screen's
// width, anchored along the bottom edge.
enum class BannerSize { FullWidthAdaptive };
enum class BannerPosition { Bottom };

class BannerView
{
public:
    virtual ~BannerView();
    // Starts loading; whether it fills is never reported. An unfilled banner shows nothing.
    virtual void loadAd(const AdRequest &request) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

class InterstitialAd
{
public:
    virtual ~InterstitialAd();
    virtual void loadAd(const AdRequest &request) = 0;
    virtual bool isLoaded() const = 0;
    // Covers the whole screen until the user closes it; does nothing unless loaded.
    virtual void show() = 0;
};

// The seam for an SDK: everything the placement needs is made here.
class AdBackend
{
public:
    virtual ~AdBackend();
    virtual std::unique_ptr<BannerView> createBanner(const QString &unitId, BannerSize size, BannerPosition position)
        = 0;
    virtual std::unique_ptr<InterstitialAd> createInterstitial(const QString &unitId) = 0;
};

// The backend of this process: the one installed with setAdBackend, else the build's
// default (makeDefaultAdBackend), made on first use.
AdBackend &adBackend();
// Installs a backend for everything created from now on (tests call it before the app
// starts). Views already made keep working with the backend that made them.
void setAdBackend(std::shared_ptr<AdBackend> backend);

// The build's own SDK. Defined in exactly one source file of the build, so that a phone
// build swaps that one file for its adapter.
std::shared_ptr<AdBackend> makeDefaultAdBackend();

} // namespace platform
