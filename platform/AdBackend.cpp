/*
 * Holds the process's one ad backend and builds the default only when a request finds none.
 */
#include "platform/AdBackend.h"

namespace platform {

namespace {
std::shared_ptr<AdBackend> &installed()
{
    static std::shared_ptr<AdBackend> backend;
    return backend;
}
} // namespace

BannerView::~BannerView() = default;
InterstitialAd::~InterstitialAd() = default;
AdBackend::~AdBackend() = default;

AdBackend &adBackend()
{
    if (!installed())
        installed() = makeDefaultAdBackend();
    return *installed();
}

// Installing null makes the next adBackend() call build the default again.
void setAdBackend(std::shared_ptr<AdBackend> backend) { installed() = std::move(backend); }

} // namespace platform
