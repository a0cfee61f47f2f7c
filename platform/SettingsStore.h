#pragma once
// The persistent key-value store for texts, kept in the user's settings file.

#include <QString>

namespace platform::SettingsStore {

QString value(const QString &key); // empty when absent
void setValue(const QString &key, const QString &value);
QString filePath();

} // namespace platform::SettingsStore
