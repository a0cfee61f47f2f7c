#pragma once
// The one place where the chrome's two languages live: every caption, hint and spoken name of
// the layout in Taiwan Chinese and in English, and the language the chrome speaks now, which
// follows the language button's caption by the same rule the reading uses.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/ChromeStrings.h"

#include <span>
#include <string_view>

namespace shell {

struct ChromeEntry
{
    const char *key;
    std::u16string_view zh;
    std::u16string_view en;
};

// The texts the layout shows, one row per text. Keys are how QML names them.
std::span<const ChromeEntry> chromeEntries();

class ChromeText : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Chrome)
    QML_SINGLETON
    // The home screen's language caption; it alone decides the language (see almanac::showsChinese).
    Q_PROPERTY(QString languageCaption READ languageCaption WRITE setLanguageCaption NOTIFY languageChanged)
    Q_PROPERTY(bool chinese READ chinese NOTIFY languageChanged)
    // Every text in the language shown now: `Chrome.texts.back`.
    // One property per key of the table, so that QML tools check every use.
    Q_PROPERTY(shell::ChromeStrings *texts READ texts NOTIFY languageChanged)
    // Both languages at once, for views that pick their own order (the ads).
    Q_PROPERTY(shell::ChromeStrings *zh READ zh CONSTANT)
    Q_PROPERTY(shell::ChromeStrings *en READ en CONSTANT)

public:
    explicit ChromeText(QObject *parent = nullptr);

    QString languageCaption() const { return m_caption; }
    void setLanguageCaption(const QString &caption);
    bool chinese() const;
    ChromeStrings *texts() const { return chinese() ? m_zh : m_en; }
    ChromeStrings *zh() const { return m_zh; }
    ChromeStrings *en() const { return m_en; }

    // The caption at launch: Chinese for a Chinese system locale, English otherwise.
    Q_INVOKABLE QString launchCaption(const QString &localeName) const;

signals:
    void languageChanged();

private:
    QString m_caption;
    ChromeStrings *m_zh = nullptr;
    ChromeStrings *m_en = nullptr;
};

} // namespace shell
