#pragma once
// Controller of the home screen: navigation between its panels, the outbound links, the
// zodiac reading with its language switch, and the birth-year selector.

#include "ads/MyAD.h"
#include "almanac/ReadingPanel.h"
#include "platform/Controller.h"

namespace shell {

class IndexScript : public platform::Controller
{
    Q_OBJECT
    QML_ELEMENT
    // The address of the last outbound link that nothing on the device opened, for the
    // layout to show; empty once one has opened.
    Q_PROPERTY(QString unopenedAddress READ unopenedAddress NOTIFY unopenedAddressChanged)

public:
    explicit IndexScript(QObject *parent = nullptr);
    ~IndexScript() override;

    // Navigation
    Q_INVOKABLE void OnZodiacBtnClicked();
    Q_INVOKABLE void OnZodiacBackBtnClicked();
    Q_INVOKABLE void OnPrivacyBtnClicked();
    Q_INVOKABLE void OnTermsBtnClicked();
    Q_INVOKABLE void onBackBtnClicked();

    // Outbound links
    Q_INVOKABLE void CommentBtnClick();
    Q_INVOKABLE void SendEmail();

    // One handler per sign, bound to the sign buttons
    Q_INVOKABLE void onRatBtnClicked();
    Q_INVOKABLE void onCowBtnClicked();
    Q_INVOKABLE void onTigerBtnClicked();
    Q_INVOKABLE void onRabbitBtnClicked();
    Q_INVOKABLE void onDragonBtnClicked();
    Q_INVOKABLE void onSnakeBtnClicked();
    Q_INVOKABLE void onHorseBtnClicked();
    Q_INVOKABLE void onSheepBtnClicked();
    Q_INVOKABLE void onMonkeyBtnClicked();
    Q_INVOKABLE void onHenBtnClicked();
    Q_INVOKABLE void onDogBtnClicked();
    Q_INVOKABLE void onPigBtnClicked();

    Q_INVOKABLE void OnLanguageBtnClick();

    // Birth-year selector
    Q_INVOKABLE void InitialzeDropdownList();
    Q_INVOKABLE void OnBirthYearDropDownChange();

    // Banner around the reading
    Q_INVOKABLE void TryToLoadBannerAd();
    Q_INVOKABLE void TryToShowBannerAd();
    Q_INVOKABLE void TryToHideBannerAd();

protected:
    void created() override;
    void started() override;

    QString unopenedAddress() const { return m_unopened; }

signals:
    void unopenedAddressChanged();

private:
    void findPanels();
    void open(const QString &address);
    void showSign(std::u16string_view key);
    void runSignHandler(const almanac::SignRow &row);

    QQuickItem *IndexCanvas = nullptr;
    QQuickItem *ContentPanel = nullptr;
    QQuickItem *ZodiacPanel = nullptr;
    QQuickItem *PrivacyPanel = nullptr;
    QQuickItem *TermsPanel = nullptr;
    QQuickItem *ContentScrollbar = nullptr;
    QQuickItem *ScrollerContent = nullptr;
    QQuickItem *LanguageLBL = nullptr;
    QQuickItem *YearDropdown = nullptr;
    almanac::ReadingLabels reading;
    QString m_unopened;
    ads::MyAD myAD; // the banner along the bottom of the reading
};

} // namespace shell
