#pragma once
// The application's configuration: a file shipped in the resources, overridden key by key by
// a file of the same form in the platform's application config folder. Nothing of it is
// written in code, and the application never writes it.

#include <QJsonObject>
#include <QString>

namespace platform {

class AppConfig
{
public:
    static const AppConfig &current(); // loaded on first use

    // Reads the shipped file and the override again (tests, or after the override changed).
    static void reload();
    // The override file: <AppConfigLocation>/parvellan.json.
    static QString overridePath();

    // A text setting; a missing one is reported (naming it) and yields the empty text.
    QString text(const QString &key) const;
    int integer(const QString &key, int fallback) const;
    QJsonObject object(const QString &key) const;

private:
    static AppConfig load();
    QJsonObject m_values;
};

// Names of the settings.
namespace Setting {
inline constexpr auto ServiceBaseAddress = "serviceBaseAddress";
inline constexpr auto AccessCode = "accessCode";
inline constexpr auto FeedbackMail = "feedbackMail";
inline constexpr auto StoreListing = "storeListing";
// Advertising: the unit identifiers given out by the ad network, and the house ads that the
// desktop build shows in their place (an object; see platform/DesktopAds.h).
inline constexpr auto BannerAdUnit = "bannerAdUnit";
inline constexpr auto InterstitialAdUnit = "interstitialAdUnit";
inline constexpr auto HouseAds = "houseAds";
} // namespace Setting

} // namespace platform
