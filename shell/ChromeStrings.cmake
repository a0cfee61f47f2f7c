# Writes ChromeStrings.h: one typed, constant QML property per row of the chrome's table in
# ChromeText.cpp, so that qmllint checks every `Chrome.texts.key` and a misspelt key fails
# there instead of showing nothing. The table stays the one place for the keys and texts;
# this only reads the key that opens each row.
#   cmake -DTABLE=<ChromeText.cpp> -DOUT=<ChromeStrings.h> -P ChromeStrings.cmake
file(READ "${TABLE}" source)
string(FIND "${source}" "kEntries = " start)
string(FIND "${source}" "\n});" stop)
if(start EQUAL -1 OR stop EQUAL -1)
  message(FATAL_ERROR "${TABLE}: the chrome table (kEntries = ... });) was not found")
endif()
math(EXPR length "${stop} - ${start}")
string(SUBSTRING "${source}" ${start} ${length} table)
# A row opens a line with {"key", ; the texts never do.
string(REGEX MATCHALL "\n[ ]*{\"[A-Za-z][A-Za-z0-9]*\"," rows "${table}")

set(properties "")
set(getters "")
set(count 0)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n[ ]*{\"([A-Za-z0-9]*)\",$" "\\1" key "${row}")
  string(APPEND properties "    Q_PROPERTY(QString ${key} READ ${key} CONSTANT)\n")
  string(APPEND getters "    QString ${key}() const { return text(\"${key}\"); }\n")
  math(EXPR count "${count} + 1")
endforeach()

file(WRITE "${OUT}.tmp" "#pragma once
// Generated from the table in shell/ChromeText.cpp by shell/ChromeStrings.cmake: edit the table.

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <utility>

namespace shell {

// ChromeText.cpp checks that the table has as many rows as this class has properties.
inline constexpr std::size_t kChromeStringCount = ${count};

// Every chrome text in one language, one property per key of the table.
class ChromeStrings : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
${properties}
public:
    ChromeStrings(QHash<QString, QString> texts, QObject *parent)
        : QObject(parent)
        , m_texts(std::move(texts))
    {
    }

${getters}
private:
    QString text(const char *key) const { return m_texts.value(QLatin1String(key)); }

    QHash<QString, QString> m_texts;
};

} // namespace shell
")
# Unchanged contents leave the header's time alone, so nothing that includes it rebuilds.
configure_file("${OUT}.tmp" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.tmp")
