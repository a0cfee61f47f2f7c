#include "shell/BackKey.h"

#include "platform/Elements.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <array>

namespace shell {

namespace {

struct Closer
{
    const char *open;   // shown while it is open
    const char *button; // inside it: what closes it
};

// Top of the screen first: what covers the rest comes before what it covers.
// clang-format off
constexpr std::array<Closer, 9> kClosers{{
    {"InterstitialAdView", "InterstitialCloseBtn"},
    {"ConfirmPanel", "CancelBtn"},
    {"EntryPanel", "EntryBackBtn"},
    {"PrivacyPanel", "BackBtn"},
    {"TermsPanel", "BackBtn"},
    {"AddRentTyrantCanvas", "BackBtn"},
    {"MainCanvas", "BackBtn"},
    {"ContentPanel", "BackBtn"},
    {"ZodiacPanel", "ZodiacBackBtn"},
}};
// clang-format on

bool isBackKey(const QKeyEvent *event) { return event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape; }

} // namespace

BackKey::BackKey(QObject *parent) : QObject(parent) {}

BackKey::~BackKey() = default;

void BackKey::componentComplete()
{
    // Keys nobody took bubble up to the content item, and a key sent while nothing has
    // focus lands there directly: watching it sees every key the screens left alone.
    m_window = qobject_cast<QQuickWindow *>(parent());
    if (!m_window)
        if (auto *item = qobject_cast<QQuickItem *>(parent()))
            m_window = item->window();
    if (m_window)
        m_window->contentItem()->installEventFilter(this);
}

QQuickItem *BackKey::topmostCloser() const
{
    if (!m_window)
        return nullptr;
    for (const Closer &closer : kClosers) {
        QQuickItem *open = platform::findElement(m_window, QLatin1String(closer.open));
        if (!platform::isShown(open))
            continue;
        QQuickItem *button = platform::findElement(open, QLatin1String(closer.button));
        // A close button that is out of use (a submission running) keeps it open.
        return button && button->isEnabled() ? button : nullptr;
    }
    return nullptr;
}

bool BackKey::closeTopmost()
{
    QQuickItem *button = topmostCloser();
    if (!button)
        return false;
    QMetaObject::invokeMethod(button, "clicked");
    return true;
}

bool BackKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isBackKey(key)) {
            if (!key->isAutoRepeat())
                m_pressClosed = closeTopmost();
            if (m_pressClosed)
                return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isBackKey(key) && m_pressClosed) {
            if (!key->isAutoRepeat())
                m_pressClosed = false;
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace shell
