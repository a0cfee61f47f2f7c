#pragma once
// Handing addresses (mail links, web pages) to whatever the platform opens them with.

#include <QString>

namespace platform {

// Hands the address over and returns at once: true when something on the device took it,
// false when nothing could (a desktop without a browser or a mail program), so that the
// caller can show the address instead.
bool openAddress(const QString &address);

// What to show of an address that nothing opened: a mail link's address, else the address.
QString shownAddress(const QString &address);

// Form-style URL escaping (UTF-8 bytes percent-encoded, space as "+"), then every "+" as
// "%20", so that mail applications do not show a literal plus between words.
QString MyEscapeURL(const QString &text);

} // namespace platform
