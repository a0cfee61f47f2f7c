#include "platform/SettingsStore.h"

#include <QSettings>

#include <memory>

namespace platform::SettingsStore {

namespace {
// One store for the process: opening it reads and parses the whole file.
QSettings &store()
{
    static std::unique_ptr<QSettings> settings;
    if (!settings)
        settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Parvellan"),
                                               QStringLiteral("Parvellan"));
    return *settings;
}
} // namespace

QString filePath() { return store().fileName(); }

QString value(const QString &key) { return store().value(key).toString(); }

void setValue(const QString &key, const QString &value)
{
    QSettings &s = store();
    if (s.contains(key) && s.value(key).toString() == value)
        return; // nothing to write
    // Written to disk in the next turn of the event loop, by QSettings itself, so that the
    // tap that changed it is answered first.
    s.setValue(key, value);
}

} // namespace platform::SettingsStore
