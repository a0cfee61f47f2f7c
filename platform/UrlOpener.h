#pragma once
// Handing addresses (mail links, web pages) to whatever the platform opens them with.

#include <QString>

namespace platform {

// Opens the address and returns; whether any application could open it is not our concern.
void openAddress(const QString &address);

// Form-style URL escaping (UTF-8 bytes percent-encoded, space as "+"), then every "+" as
// "%20", so that mail applications do not show a literal plus between words.
QString MyEscapeURL(const QString &text);

} // namespace platform
