#include "platform/DesktopAds.h"

#include "platform/AdLayer.h"
#include "platform/AppConfig.h"
#include "platform/DebugLog.h"
#include "platform/UrlOpener.h"

#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

namespace platform {

namespace {

// A load that takes longer than this is a fault in the configuration, not a slow network.
constexpr int kLongestDelayMilliseconds = 60000;

const QColor kDefaultBackground(0xb3, 0x26, 0x1e);
const QColor kDefaultForeground(Qt::white);

HouseLoad parseLoad(const QJsonValue &value, const char *format)
{
    HouseLoad load;
    if (value.isUndefined())
        return load;
    const QJsonObject o = value.toObject();
    if (!value.isObject()) {
        PARVELLAN_WARNING(lcAds) << "house ads: the " << format << " load must be an object; using defaults";
        return load;
    }
    if (const QJsonValue delay = o.value(QStringLiteral("delayMilliseconds")); delay.isDouble())
        load.delayMilliseconds = std::clamp(delay.toInt(load.delayMilliseconds), 0, kLongestDelayMilliseconds);
    else if (!delay.isUndefined())
        PARVELLAN_WARNING(lcAds) << "house ads: the " << format << " delay must be a number";
    if (const QJsonValue fill = o.value(QStringLiteral("fill")); fill.isBool())
        load.fills = fill.toBool();
    else if (!fill.isUndefined())
        PARVELLAN_WARNING(lcAds) << "house ads: the " << format << " fill must be true or false";
    return load;
}

QColor parseColour(const QJsonValue &value, const QColor &fallback)
{
    if (value.isUndefined())
        return fallback;
    const QColor c = QColor::fromString(value.toString());
    if (!c.isValid()) {
        PARVELLAN_WARNING(lcAds) << "house ads: \"" << value.toString() << "\" is not a colour";
        return fallback;
    }
    return c;
}

// Only a web page may be opened from an ad: no mail, files or other schemes.
bool safeAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Items of the ad layer made from the module's files.
QQuickItem *createInLayer(AdLayer *layer, const QString &file, const QVariantMap &properties)
{
    QQmlEngine *engine = layer ? qmlEngine(layer) : nullptr;
    if (!engine) {
        PARVELLAN_WARNING(lcAds) << "no ad layer to show " << file << " in";
        return nullptr;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Parvellan/") + file));
    // In the layer before its bindings first run, since they anchor it to the layer.
    QObject *object = component.beginCreate(qmlContext(layer));
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        PARVELLAN_WARNING(lcAds) << file << " cannot be made: " << component.errorString();
        if (object)
            component.completeCreate();
        delete object;
        return nullptr;
    }
    item->setParent(layer);
    item->setParentItem(layer);
    component.setInitialProperties(item, properties);
    component.completeCreate();
    return item;
}

QVariantMap adProperties(const HouseAd &ad)
{
    return {
        {QStringLiteral("filled"), true},
        {QStringLiteral("chineseFirst"), QLocale().name().startsWith(QLatin1String("zh"))},
        {QStringLiteral("textZh"), ad.textZh},
        {QStringLiteral("textEn"), ad.textEn},
        {QStringLiteral("detailZh"), ad.detailZh},
        {QStringLiteral("detailEn"), ad.detailEn},
        {QStringLiteral("background"), ad.background},
        {QStringLiteral("foreground"), ad.foreground},
    };
}

} // namespace

HouseInventory parseHouseInventory(const QJsonObject &setting)
{
    HouseInventory inventory;
    inventory.banner = parseLoad(setting.value(QStringLiteral("banner")), "banner");
    inventory.interstitial = parseLoad(setting.value(QStringLiteral("interstitial")), "interstitial");
    const QJsonArray ads = setting.value(QStringLiteral("ads")).toArray();
    for (qsizetype i = 0; i < ads.size(); ++i) {
        const QJsonObject o = ads.at(i).toObject();
        HouseAd ad;
        ad.textZh = o.value(QStringLiteral("textZh")).toString().trimmed();
        ad.textEn = o.value(QStringLiteral("textEn")).toString().trimmed();
        ad.detailZh = o.value(QStringLiteral("detailZh")).toString().trimmed();
        ad.detailEn = o.value(QStringLiteral("detailEn")).toString().trimmed();
        ad.address = o.value(QStringLiteral("address")).toString().trimmed();
        if (ad.textZh.isEmpty() || ad.textEn.isEmpty()) {
            PARVELLAN_WARNING(lcAds) << "house ad " << i << " lacks a text in one language; left out";
            continue;
        }
        if (!safeAddress(ad.address)) {
            PARVELLAN_WARNING(lcAds) << "house ad " << i << " needs an https address; left out";
            continue;
        }
        ad.background = parseColour(o.value(QStringLiteral("background")), kDefaultBackground);
        ad.foreground = parseColour(o.value(QStringLiteral("foreground")), kDefaultForeground);
        inventory.ads.append(ad);
    }
    return inventory;
}

// The inventory, read from the configuration when the first ad view is made; successive
// loads of every view show its ads in turn.
struct DesktopAdBackend::Rotation
{
    std::optional<HouseInventory> inventory;
    qsizetype next = 0;

    const HouseInventory &configured()
    {
        if (!inventory)
            inventory = parseHouseInventory(AppConfig::current().object(QLatin1String(Setting::HouseAds)));
        return *inventory;
    }

    // The next ad in turn, or none when the inventory has none.
    std::optional<HouseAd> nextAd()
    {
        const QList<HouseAd> &ads = configured().ads;
        if (ads.isEmpty())
            return std::nullopt;
        return ads.at(next++ % ads.size());
    }
};

namespace {

// Loading common to both formats: after the configured delay the view has an ad or none.
// Every pending finish is bound to the view's context, so a view that ends drops it.
class HouseLoader
{
public:
    HouseLoader(std::shared_ptr<DesktopAdBackend::Rotation> rotation, HouseLoad load, QString unitId, QString what)
        : m_rotation(std::move(rotation)), m_load(load), m_unitId(std::move(unitId)), m_what(std::move(what))
    {}

    void load(std::function<void(const HouseAd &)> filled)
    {
        if (m_unitId.trimmed().isEmpty()) {
            PARVELLAN_WARNING(lcAds) << m_what << " has no unit identifier; nothing is requested";
            return;
        }
        std::optional<HouseAd> ad = m_load.fills ? m_rotation->nextAd() : std::nullopt;
        // A newer request supersedes one still pending.
        m_context = std::make_unique<QObject>();
        QTimer::singleShot(m_load.delayMilliseconds, m_context.get(), [this, ad, filled = std::move(filled)] {
            if (ad)
                filled(*ad);
            else
                PARVELLAN_DEBUG(lcAds) << m_what << ' ' << m_unitId << ": no ad to fill it";
        });
    }

private:
    std::shared_ptr<DesktopAdBackend::Rotation> m_rotation;
    HouseLoad m_load;
    QString m_unitId;
    QString m_what;
    std::unique_ptr<QObject> m_context;
};

// Receives the taps and the close of an ad item (signals declared in its QML file).
class AdActions : public QObject
{
    Q_OBJECT
public:
    AdActions(QQuickItem *item, std::function<void()> tapped, std::function<void()> closed = {})
        : QObject(item), m_tapped(std::move(tapped)), m_closed(std::move(closed))
    {
        connect(item, SIGNAL(tapped()), this, SLOT(onTapped()));
        if (m_closed)
            connect(item, SIGNAL(closed()), this, SLOT(onClosed()));
    }
private slots:
    void onTapped() { m_tapped(); }
    void onClosed() { m_closed(); }

private:
    std::function<void()> m_tapped;
    std::function<void()> m_closed;
};

class DesktopBanner : public BannerView
{
public:
    DesktopBanner(const std::shared_ptr<DesktopAdBackend::Rotation> &rotation, const QString &unitId)
        : m_loader(rotation, rotation->configured().banner, unitId, QStringLiteral("banner"))
    {}
    ~DesktopBanner() override { delete m_item.data(); }

    void loadAd(const AdRequest &) override
    {
        m_loader.load([this](const HouseAd &ad) {
            m_ad = ad;
            if (QQuickItem *item = ensureItem())
                for (const auto &[key, value] : adProperties(ad).asKeyValueRange())
                    item->setProperty(key.toUtf8().constData(), value);
        });
    }
    void show() override { setShown(true); }
    void hide() override { setShown(false); }

private:
    void setShown(bool shown)
    {
        m_shown = shown;
        // Hiding a slot that was never made makes none: the launch hides the banner first.
        if (QQuickItem *item = shown ? ensureItem() : m_item.data())
            item->setVisible(shown);
    }

    // The slot exists from the first show or fill on; before a fill it is empty.
    QQuickItem *ensureItem()
    {
        if (m_item)
            return m_item;
        AdLayer *layer = AdLayer::current();
        QQuickItem *item
            = createInLayer(layer, QStringLiteral("HouseBanner.qml"), {{QStringLiteral("visible"), m_shown}});
        if (!item)
            return nullptr;
        m_item = item;
        // The room kept for the banner follows what is on screen, whoever changes it.
        auto reserve = [layer = QPointer<AdLayer>(layer), item] {
            if (layer)
                layer->reserveBottom(item, item->isVisible() ? item->height() : 0);
        };
        QObject::connect(item, &QQuickItem::visibleChanged, item, reserve);
        QObject::connect(item, &QQuickItem::heightChanged, item, reserve);
        reserve();
        new AdActions(item, [this] {
            if (m_ad)
                openAddress(m_ad->address);
        });
        return item;
    }

    HouseLoader m_loader;
    std::optional<HouseAd> m_ad;
    QPointer<QQuickItem> m_item;
    bool m_shown = false;
};

class DesktopInterstitial : public InterstitialAd
{
public:
    DesktopInterstitial(const std::shared_ptr<DesktopAdBackend::Rotation> &rotation, const QString &unitId)
        : m_loader(rotation, rotation->configured().interstitial, unitId, QStringLiteral("interstitial"))
    {}
    ~DesktopInterstitial() override { delete m_item.data(); }

    void loadAd(const AdRequest &) override
    {
        m_loader.load([this](const HouseAd &ad) { m_ad = ad; });
    }
    bool isLoaded() const override { return m_ad.has_value(); }

    void show() override
    {
        if (!m_ad) {
            PARVELLAN_DEBUG(lcAds) << "interstitial not loaded; not shown";
            return;
        }
        AdLayer *layer = AdLayer::current();
        QQuickItem *item = createInLayer(layer, QStringLiteral("HouseInterstitial.qml"), adProperties(*m_ad));
        if (!item)
            return;
        layer->cover(item, true);
        delete m_item.data();
        m_item = item;
        // An ad is shown once; the next show needs a new load.
        const QString address = std::exchange(m_ad, std::nullopt)->address;
        new AdActions(
            item, [address] { openAddress(address); },
            // Closing leaves the screens beneath exactly as they were.
            [item] { item->deleteLater(); });
    }

private:
    HouseLoader m_loader;
    std::optional<HouseAd> m_ad;
    QPointer<QQuickItem> m_item;
};

} // namespace

DesktopAdBackend::DesktopAdBackend() : m_rotation(std::make_shared<Rotation>()) {}

DesktopAdBackend::~DesktopAdBackend() = default;

std::unique_ptr<BannerView> DesktopAdBackend::createBanner(const QString &unitId, BannerSize, BannerPosition)
{
    // Full-width adaptive along the bottom is the only banner there is; the item lays itself out so.
    return std::make_unique<DesktopBanner>(m_rotation, unitId);
}

std::unique_ptr<InterstitialAd> DesktopAdBackend::createInterstitial(const QString &unitId)
{
    return std::make_unique<DesktopInterstitial>(m_rotation, unitId);
}

} // namespace platform

#include "DesktopAds.moc"
