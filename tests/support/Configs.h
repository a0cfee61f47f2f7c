#pragma once
// Configuration overrides that several UI tests start the application with.

#include <QByteArray>

namespace testkit {

// The register service at a loopback address where nothing listens: the register screens
// open and their requests fail at once, without a network.
QByteArray unreachableServiceConfig();

// The configuration given, plus a house launch ad that fills at once (it shows five seconds
// after launch) and a banner that never fills.
QByteArray withLaunchAd(const QByteArray &config);

} // namespace testkit
