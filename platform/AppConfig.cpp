/*
 * Merges the shipped settings and the local override into one cached JSON object and hands out
 * typed values from it. The first current() call loads it, and later calls reuse it until
 * reload(). A file that cannot be used counts as absent, and an unusable value gives empty text,
 * an empty object or the caller's fallback, so callers get a value in every case.
 */
#include "platform/AppConfig.h"

#include "platform/DebugLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

namespace platform {

namespace {

const QString kShipped = QStringLiteral(":/qt/qml/Parvellan/app/parvellan.json");

// A fault in the configuration must be seen by whoever starts the app, not only in the log.
void complain(const QString &message)
{
    qCWarning(lcPlatform).noquote() << message;
    std::fprintf(stderr, "parvellan: %s\n", message.toLocal8Bit().constData());
}

// Absence is reported only for a file that must exist; the other failures are reported for both
// files.
std::optional<QJsonObject> readFile(const QString &path, bool mustExist)
{
    QFile file(path);
    if (!file.exists()) {
        if (mustExist)
            complain(QStringLiteral("configuration file %1 is missing").arg(path));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        complain(QStringLiteral("configuration file %1 cannot be read: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        complain(QStringLiteral("configuration file %1 is malformed at offset %2: %3; it is ignored")
                     .arg(path)
                     .arg(error.offset)
                     .arg(error.errorString()));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        complain(QStringLiteral("configuration file %1 must hold one JSON object; it is ignored").arg(path));
        return std::nullopt;
    }
    return doc.object();
}

std::optional<AppConfig> &instance()
{
    static std::optional<AppConfig> config;
    return config;
}

} // namespace

AppConfig AppConfig::load()
{
    AppConfig config;
    if (auto shipped = readFile(kShipped, true))
        config.m_values = *shipped;
    // Only top-level keys are merged: an override of an object setting such as houseAds replaces
    // the whole object, so parts it omits are not taken from the shipped file.
    if (auto local = readFile(overridePath(), false))
        for (auto it = local->constBegin(); it != local->constEnd(); ++it)
            config.m_values.insert(it.key(), it.value());
    return config;
}

const AppConfig &AppConfig::current()
{
    if (!instance())
        instance() = load();
    return *instance();
}

// Assigns into the cached object, so a reference from an earlier current() sees the new values.
void AppConfig::reload() { instance() = load(); }

QString AppConfig::overridePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/parvellan.json");
}

QString AppConfig::text(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isString()) {
        complain(v.isUndefined() ? QStringLiteral("configuration setting \"%1\" is missing").arg(key)
                                 : QStringLiteral("configuration setting \"%1\" must be a text").arg(key));
        return {};
    }
    return v.toString();
}

int AppConfig::integer(const QString &key, int fallback) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble()) {
        complain(QStringLiteral("configuration setting \"%1\" must be a number; using %2").arg(key).arg(fallback));
        return fallback;
    }
    // Only a whole number within int's range passes: 2.5 yields the fallback, without a message.
    return v.toInt(fallback);
}

// A missing setting or one of another type gives an empty object, without a message.
QJsonObject AppConfig::object(const QString &key) const { return m_values.value(key).toObject(); }

} // namespace platform
