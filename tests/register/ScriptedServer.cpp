/*
 * Plays the register's side of HTTP for the tests. Bytes gather per socket in onData() until a
 * request is complete; it is then recorded, and the next plan queued for its path decides whether
 * respond() runs at once, on releaseHeld() or not at all. An answer with a repeating unit goes on
 * through stream(), driven by the socket's bytesWritten signal. Everything runs on signals, so the
 * event loop must turn for requests to be seen.
 */
#include "tests/register/ScriptedServer.h"

#include <QUrl>

#include <algorithm>
#include <memory>

bool ReceivedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first == name.toLower())
            return true;
    return false;
}

// Gives the first match when a header is repeated. An absent header and an empty one both give an
// empty value; hasHeader() tells them apart.
QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first == name.toLower())
            return h.second;
    return {};
}

QList<std::pair<QString, QString>> ReceivedRequest::fields() const
{
    QList<std::pair<QString, QString>> out;
    // Splitting an empty body would still give one empty piece, and so a field without a name.
    if (body.isEmpty())
        return out;
    // The body is split before it is decoded, so an encoded %26 or %3D stays inside its value.
    // Only the first "=" divides: "a=b=c" gives the key "a" and the value "b=c".
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

QString ReceivedRequest::field(const QString &name) const
{
    for (const auto &f : fields())
        if (f.first == name)
            return f.second;
    // A marker rather than an empty string, so that a comparison with "" fails when the field was
    // not sent at all.
    return QStringLiteral("<no field %1>").arg(name);
}

ScriptedServer::ScriptedServer()
{
    // Port 0 lets the system pick a free port, which base() then reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("the scripted server cannot listen: %s", qPrintable(m_server.errorString()));
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
}

// The sockets are children of m_server, which is destroyed after the maps and sets their handlers
// use. Without the disconnect, a closing socket would call into members already gone.
ScriptedServer::~ScriptedServer()
{
    // The connections go with the listening socket, after this object's own members.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

QString ScriptedServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1/BlackShopService").arg(m_server.serverPort());
}

QString ScriptedServer::refusingBase()
{
    // Listening for a moment finds a port that was free; once closed, it refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/BlackShopService").arg(port);
}

void ScriptedServer::script(const char *path, const QByteArray &raw, Kind kind)
{
    m_script[QByteArray(path)].append({raw, kind});
}

void ScriptedServer::scriptEndless(const char *path, const QByteArray &head, const QByteArray &unit, Kind kind)
{
    // An empty unit is how respond() recognises a finite answer, and the block size is divided by
    // the unit's length.
    Q_ASSERT(!unit.isEmpty());
    m_script[QByteArray(path)].append({head, kind, unit});
}

// Each extra header must bring its own "\r\n". The length is counted in bytes, not characters.
QByteArray ScriptedServer::ok(const QByteArray &body, const QByteArray &extraHeaders)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

QByteArray ScriptedServer::status(int code, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(code) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

int ScriptedServer::count(const char *path) const
{
    int n = 0;
    for (const auto &r : received)
        n += r.path == path ? 1 : 0;
    return n;
}

// The pointer leads into `received`, so use it before another request is appended.
const ReceivedRequest *ScriptedServer::last(const char *path) const
{
    for (qsizetype i = received.size() - 1; i >= 0; --i)
        if (received[i].path == path)
            return &received[i];
    return nullptr;
}

void ScriptedServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        // A socket that closes without having passed through respond() counts as dropped, which
        // covers held and stalled requests.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (!m_answered.contains(socket))
                ++dropped;
            socket->deleteLater();
        });
        // Entries are keyed by address, which a later socket may reuse, so they must go with the
        // socket. The pointer serves only as a key here.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_buffers.remove(socket);
            m_answered.remove(socket);
        });
    }
}

void ScriptedServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // The head may come in several pieces; what has come stays in the buffer for the next call.
    if (end < 0)
        return;
    ReceivedRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            length = value.toLongLong();
    }
    // Four is the length of the blank line's "\r\n\r\n". With the head ending at 100 and a
    // Content-Length of 20, the request is complete at 124 bytes.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    // Recorded before the plan is looked at, so count() also sees requests that are held or never
    // answered.
    received.append(request);

    QList<Planned> &queue = m_script[request.path];
    Planned next = queue.isEmpty()
        ? Planned{ok(request.path == List ? QByteArray("No rows") : QByteArray("OK")), Kind::Answer}
        : queue.takeFirst();
    switch (next.kind) {
    case Kind::Answer: respond(socket, next); break;
    case Kind::Hold: m_held.append({socket, next}); break;
    case Kind::Stall: break;
    }
}

void ScriptedServer::respond(QTcpSocket *socket, const Planned &planned)
{
    // Marked before writing, so neither the server's own close nor a client leaving an endless
    // answer midway adds to `dropped`.
    m_answered.insert(socket);
    socket->write(planned.raw);
    if (planned.unit.isEmpty()) {
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
        return;
    }
    // Written as the client takes it in, so what is sent is what the client has read. The
    // socket passes one written block to the system per turn of the event loop, so the
    // units go in blocks of about 256 kB, as fast as a real sender would.
    const QByteArray block = planned.unit.repeated(std::max<qsizetype>(1, (256 * 1024) / planned.unit.size()));
    // Shared with the handler below, because the total must outlive this call and carry on from
    // one bytesWritten to the next.
    auto sent = std::make_shared<qint64>(0);
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, block, sent] { stream(socket, block, *sent); });
    stream(socket, block, *sent);
}

// Tops up the socket's queue to about 1 MB and returns; the next bytesWritten calls it again. With
// blocks of 256 kB and a short head, the first call queues four. A client that stops reading thus
// stops the sending too.
void ScriptedServer::stream(QTcpSocket *socket, const QByteArray &block, qint64 &sent)
{
    constexpr qint64 ahead = 1024 * 1024;
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (socket->bytesToWrite() < ahead && sent < EndlessCap) {
        socket->write(block);
        sent += block.size();
        streamed += block.size();
    }
    // The cap is checked between blocks, so the last one may run past it by less than its own
    // size.
    if (sent >= EndlessCap)
        socket->disconnectFromHost();
}

void ScriptedServer::releaseHeld()
{
    // The list is emptied first, so a request held from now on waits for the next release. A
    // socket deleted in the meantime has become null and is skipped.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, planned] : held)
        if (socket)
            respond(socket, planned);
}
