#pragma once
// Texts written in the code as UTF-16 literals (tables of data), as Qt strings.

#include <QString>

#include <string_view>

namespace platform {

inline QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

} // namespace platform
