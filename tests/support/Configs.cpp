/*
 * Builds JSON configurations as bytes: one with a service address that refuses connections, and
 * one that adds ad settings to a configuration passed in. The output of the first can be fed to
 * the second.
 */
#include "tests/support/Configs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

namespace testkit {

QByteArray unreachableServiceConfig()
{
    // Listening on port 0 makes the system pick a free port. It is read before close(), since a
    // closed server reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    const QString base = QStringLiteral("http://127.0.0.1:%1/BlackShopService").arg(port);
    return QJsonDocument(QJsonObject{{"serviceBaseAddress", base}, {"requestTimeoutSeconds", 1}}).toJson();
}

QByteArray withLaunchAd(const QByteArray &config)
{
    // Input that does not parse gives an empty object, so the result then holds houseAds alone.
    QJsonObject object = QJsonDocument::fromJson(config).object();
    // insert() replaces any houseAds already there; other keys stay.
    object.insert("houseAds",
                  QJsonObject{
                      {"banner", QJsonObject{{"delayMilliseconds", 0}, {"fill", false}}},
                      {"interstitial", QJsonObject{{"delayMilliseconds", 100}, {"fill", true}}},
                      {"ads",
                       QJsonArray{QJsonObject{{"textZh", "黑店名冊"},
                                              {"textEn", "Shop Register"},
                                              {"address", "https://apps.parvellan.app/store/parvellan"}}}},
                  });
    return QJsonDocument(object).toJson();
}

} // namespace testkit
