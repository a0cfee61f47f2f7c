#pragma once
// Controller of the background object: the full-screen ad offered shortly after launch,
// announced by a reminder label until the moment it would appear.

#include "ads/MyAD.h"
#include "platform/Controller.h"

namespace ads {

class BGScript : public platform::Controller
{
    Q_OBJECT
    QML_ELEMENT

public:
    // How long the launch ad has to load; later it is skipped, so the user is not
    // interrupted once well into the app.
    static constexpr double kInterstitialWaitSeconds = 5.0;

    explicit BGScript(QObject *parent = nullptr);
    ~BGScript() override;

    Q_INVOKABLE void TryToShowInterstitialAd();

    // A banner of the background's own, for a layout that wants one; none binds them.
    Q_INVOKABLE void TryToLoadBannerAd();
    Q_INVOKABLE void TryToShowBannerAd();
    Q_INVOKABLE void TryToHideBannerAd();

protected:
    void created() override;
    void started() override;

private:
    platform::Routine tryToShowInterstitialAd();

    QQuickItem *AdReminderLBL = nullptr;
    MyAD myAD;
};

} // namespace ads
