#include "platform/SettingsStore.h"

#include <QSettings>

namespace platform::SettingsStore {

namespace {
QSettings store()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Parvellan"), QStringLiteral("Parvellan"));
}
} // namespace

QString value(const QString &key)
{
    return store().value(key).toString();
}

void setValue(const QString &key, const QString &value)
{
    QSettings s = store();
    s.setValue(key, value);
    // Written at once: a phone app can be killed at any moment.
    s.sync();
}

} // namespace platform::SettingsStore
