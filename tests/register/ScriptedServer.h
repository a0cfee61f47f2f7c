#pragma once
// A loopback HTTP server inside the test process that answers each endpoint from a script
// of raw responses, so that the client meets exactly the odd answers it must survive, and
// records every request byte for byte.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

struct ReceivedRequest
{
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
    // The form's fields in order, percent-decoded (a "+" stays a "+").
    QList<std::pair<QString, QString>> fields() const;
    QString field(const QString &name) const;
};

class ScriptedServer : public QObject
{
    Q_OBJECT

public:
    static constexpr auto List = "/BlackShopService/GetALLBlackShop_V1.php";
    static constexpr auto Insert = "/BlackShopService/InsertShopDetail.php";

    enum class Kind {
        Answer, // at once
        Hold,   // when releaseHeld() is called
        Stall,  // never; the connection stays open
    };

    ScriptedServer();
    ~ScriptedServer() override;
    QString base() const;
    // An address on which nothing listens.
    static QString refusingBase();

    // Queues the next answer to a path; once a path's queue is empty, a list request gets
    // "No rows" and an insert "OK".
    void script(const char *path, const QByteArray &raw, Kind kind = Kind::Answer);
    // An answer that never ends: head, then unit again and again for as long as the client
    // reads, until it goes or EndlessCap bytes have been sent (so a client that never stops
    // fails its test rather than the machine).
    void scriptEndless(const char *path, const QByteArray &head, const QByteArray &unit, Kind kind = Kind::Answer);
    static constexpr qint64 EndlessCap = qint64(128) << 20;
    static QByteArray ok(const QByteArray &body, const QByteArray &extraHeaders = {});
    static QByteArray status(int code, const QByteArray &reason, const QByteArray &body);

    void releaseHeld();
    QList<ReceivedRequest> received;
    int count(const char *path) const;
    // Connections the client closed before it had its answer (an aborted request).
    int dropped = 0;
    // Bytes of endless answers sent after their heads, all of them together.
    qint64 streamed = 0;
    const ReceivedRequest *last(const char *path) const;

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    struct Planned
    {
        QByteArray raw;
        Kind kind;
        QByteArray unit = {}; // repeated after raw without end, if not empty
    };
    void respond(QTcpSocket *socket, const Planned &planned);
    void stream(QTcpSocket *socket, const QByteArray &block, qint64 &sent);
    QTcpServer m_server;
    QMap<QByteArray, QList<Planned>> m_script;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_answered;
    QList<std::pair<QPointer<QTcpSocket>, Planned>> m_held;
};
