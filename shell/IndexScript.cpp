/*
 * Drives the home screen: its handlers show and hide panels, open outbound links and fill the
 * reading. The sign buttons call showSign directly, while the birth-year selector and the language
 * switch go through runSignHandler, which invokes the method named in the sign's row. Two things
 * outlive a single tap: the key of the last sign shown, kept in the settings, and the language,
 * read back from the caption of LanguageLBL. created looks up what the first frame needs;
 * findPanels looks up the rest and has to run before the reading's labels or its scroll bar are
 * used.
 */
#include "shell/IndexScript.h"

#include "almanac/BirthYear.h"
#include "platform/AppConfig.h"
#include "platform/DebugLog.h"
#include "platform/Elements.h"
#include "platform/SettingsStore.h"
#include "platform/UrlOpener.h"
#include "platform/Utf16.h"

#include <QQuickWindow>

namespace shell {

namespace {

const QString kZodiacKey = QStringLiteral("ZODIAC");

// The order in which the language switch looks for the remembered sign.
constexpr std::array<std::u16string_view, 12> kLanguageSwitchOrder{
    u"PIG", u"SHEEP", u"RAT", u"DRAGON", u"DOG", u"MONKEY", u"COW", u"SNAKE", u"HORSE", u"RABBIT", u"TIGER", u"HEN",
};

} // namespace

IndexScript::IndexScript(QObject *parent) : platform::Controller(parent) {}

IndexScript::~IndexScript() = default;

void IndexScript::created()
{
    IndexCanvas = layoutElement("IndexCanvas");
    ContentPanel = layoutElement("ContentPanel");
    ZodiacPanel = layoutElement("ZodiacPanel");
    PrivacyPanel = layoutElement("PrivacyPanel");
    TermsPanel = layoutElement("TermsPanel");
    LanguageLBL = element("LanguageLBL");
    YearDropdown = element("YearDropdown");
}

// The sign panel and the reading are made just after the first frame; a tap that needs them
// before that makes them now.
void IndexScript::findPanels()
{
    // The title label doubles as the mark that the lookups are done, so later calls return at
    // once; while it is null, the next call searches again.
    if (reading.TitleLBL)
        return;
    // Has to precede the lookups below, since it makes the elements they search for.
    completeLayout();
    ContentScrollbar = element("ContentScrollbar");
    ScrollerContent = element("ScrollerContent");
    reading.TitleLBL = platform::findElement(ContentPanel, QStringLiteral("TitleLBL"));
    for (std::size_t i = 0; i < almanac::kHeadings.size(); ++i) {
        reading.titles[i] = element(almanac::kHeadings[i].titleLabel);
        reading.contents[i] = element(almanac::kHeadings[i].contentLabel);
    }
}

void IndexScript::started()
{
    InitialzeDropdownList();
    TryToLoadBannerAd();
}

// --- Navigation -------------------------------------------------------------------------

void IndexScript::OnZodiacBtnClicked()
{
    findPanels();
    platform::show(ZodiacPanel);
}

void IndexScript::OnZodiacBackBtnClicked() { platform::hide(ZodiacPanel); }

void IndexScript::OnPrivacyBtnClicked()
{
    platform::show(IndexCanvas);
    platform::show(PrivacyPanel);
}

void IndexScript::OnTermsBtnClicked()
{
    platform::show(IndexCanvas);
    platform::show(TermsPanel);
}

void IndexScript::onBackBtnClicked()
{
    findPanels();
    // 1.0 is the top of the scroll range and 0.0 its end, so the next reading opens at its
    // beginning.
    platform::setScrollValue(ContentScrollbar, 1.0);
    platform::hide(ContentPanel);
    TryToHideBannerAd();
}

// --- Outbound links ---------------------------------------------------------------------

void IndexScript::open(const QString &address)
{
    // Empty when the address opened, otherwise its form for display. The signal goes out only when
    // this text changes, so the same link failing twice in a row notifies once.
    const QString unopened = platform::openAddress(address) ? QString() : platform::shownAddress(address);
    if (unopened == m_unopened)
        return;
    m_unopened = unopened;
    emit unopenedAddressChanged();
}

void IndexScript::CommentBtnClick() { open(platform::AppConfig::current().text(platform::Setting::StoreListing)); }

void IndexScript::SendEmail()
{
    // The subject is escaped because its space may not stand unencoded in a mailto address.
    const QString mail = platform::AppConfig::current().text(platform::Setting::FeedbackMail);
    open(QStringLiteral("mailto:") + mail + QStringLiteral("?subject=")
         + platform::MyEscapeURL(QStringLiteral("Parvellan Application")) + QStringLiteral("&body=")
         + platform::MyEscapeURL(QString()));
}

// --- The reading ------------------------------------------------------------------------

void IndexScript::onRatBtnClicked() { showSign(u"RAT"); }
void IndexScript::onCowBtnClicked() { showSign(u"COW"); }
void IndexScript::onTigerBtnClicked() { showSign(u"TIGER"); }
void IndexScript::onRabbitBtnClicked() { showSign(u"RABBIT"); }
void IndexScript::onDragonBtnClicked() { showSign(u"DRAGON"); }
void IndexScript::onSnakeBtnClicked() { showSign(u"SNAKE"); }
void IndexScript::onHorseBtnClicked() { showSign(u"HORSE"); }
void IndexScript::onSheepBtnClicked() { showSign(u"SHEEP"); }
void IndexScript::onMonkeyBtnClicked() { showSign(u"MONKEY"); }
void IndexScript::onHenBtnClicked() { showSign(u"HEN"); }
void IndexScript::onDogBtnClicked() { showSign(u"DOG"); }
void IndexScript::onPigBtnClicked() { showSign(u"PIG"); }

void IndexScript::showSign(std::u16string_view key)
{
    // The key must be in the sign table, because row is dereferenced below; the button handlers
    // pass literals.
    const almanac::SignRow *row = almanac::signByKey(key);
    Q_ASSERT(row);
    findPanels();
    TryToShowBannerAd();
    // Stored on each showing, so that OnLanguageBtnClick can find the sign to render again.
    platform::SettingsStore::setValue(kZodiacKey, platform::toQString(row->key));
    platform::show(ContentPanel);
    almanac::renderReading(reading, *row, almanac::showsChinese(platform::text(LanguageLBL)));
    // The content area must take the height of the new texts now, not a frame later, so
    // that the scroll range is right at once.
    if (QQuickWindow *window = ContentPanel ? ContentPanel->window() : nullptr)
        platform::forceLayout(window->contentItem());
    platform::forceLayout(ScrollerContent);
}

void IndexScript::runSignHandler(const almanac::SignRow &row)
{
    // The handler is found by name through the meta-object, so renaming it or dropping its
    // Q_INVOKABLE breaks this call without a compile error. The direct connection runs it before
    // this method returns.
    QMetaObject::invokeMethod(this, row.handler, Qt::DirectConnection);
}

void IndexScript::OnLanguageBtnClick()
{
    // The caption has to change before the handler runs, because showSign reads the language from
    // it. The remembered sign goes through its full handler, so ContentPanel and the banner are
    // shown again as well, not just the texts replaced.
    const bool chineseShown = almanac::showsChinese(platform::text(LanguageLBL));
    platform::setText(
        LanguageLBL, platform::toQString(chineseShown ? almanac::kCaptionWhileEnglish : almanac::kCaptionWhileChinese));
    const QString remembered = platform::SettingsStore::value(kZodiacKey);
    for (std::u16string_view key : kLanguageSwitchOrder) {
        if (remembered == platform::toQString(key)) {
            runSignHandler(*almanac::signByKey(key));
            return;
        }
    }
    // With nothing remembered yet, switching changes only the caption and stays silent; a stored
    // key that matches no sign is logged.
    if (!remembered.isEmpty())
        PARVELLAN_WARNING(lcAlmanac) << "remembered sign \"" << remembered << "\" is unknown; ignored";
}

// --- Birth-year selector ----------------------------------------------------------------

void IndexScript::InitialzeDropdownList() { platform::appendOptions(YearDropdown, almanac::birthYearOptions()); }

void IndexScript::OnBirthYearDropDownChange()
{
    const QString text = platform::optionText(YearDropdown, platform::selectedIndex(YearDropdown));
    // A text that belongs to no sign gives null, and the choice then changes nothing.
    if (const almanac::SignRow *row = almanac::signForYearText(text))
        runSignHandler(*row);
}

// --- Banner -----------------------------------------------------------------------------

// Requested at start-up and kept hidden, so that it has usually filled by the first reading.
void IndexScript::TryToLoadBannerAd()
{
    myAD.LoadBannerAD();
    myAD.HideBannerAD();
}

void IndexScript::TryToShowBannerAd() { myAD.ShowBannerAD(); }

void IndexScript::TryToHideBannerAd() { myAD.HideBannerAD(); }

} // namespace shell
