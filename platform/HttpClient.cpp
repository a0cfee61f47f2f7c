#include "platform/HttpClient.h"

#include "platform/AppConfig.h"
#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <utility>

namespace platform {

namespace {

// The service keeps no session, so nothing it sets may come back to it.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QNetworkAccessManager *manager()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setCookieJar(new NoCookies(shared));
    }
    return shared;
}

// How much of an answer the network thread takes in before it is read here.
constexpr qint64 kReadAhead = 64 * 1024;

QString tooLarge(const QString &address, qint64 limit)
{
    return QStringLiteral("the answer from %1 is over %2 bytes, more than the register sends: dropped")
        .arg(address)
        .arg(limit);
}

} // namespace

QByteArray encodeForm(const FormFields &fields)
{
    QByteArray body;
    for (const auto &[key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key);
        body += '=';
        body += QUrl::toPercentEncoding(value);
    }
    return body;
}

HttpRequest::HttpRequest(QString address, const FormFields &fields, int timeoutSeconds)
    : m_address(std::move(address)), m_body(encodeForm(fields))
{
    if (timeoutSeconds <= 0)
        timeoutSeconds = AppConfig::current().integer(QStringLiteral("requestTimeoutSeconds"), 30);
    if (timeoutSeconds <= 0)
        timeoutSeconds = 30;
    m_timeoutMs = timeoutSeconds * 1000;
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpRequest::onTimeout);
}

HttpRequest::~HttpRequest()
{
    // Whoever owned this request has gone: the transfer must not report to anyone.
    release();
}

// A reply is let go by deleting it, which ends a transfer still running, and never by
// aborting it: in Qt 6.4 an abort reports its own error through the reply's once-only error
// report, so a failure the network thread has already reported or already sent on its way
// comes second and is refused with a warning. The deletion waits for the event loop, as
// this may run inside one of the reply's own signals.
void HttpRequest::release()
{
    if (!m_reply)
        return;
    disconnect(m_reply, nullptr, this, nullptr);
    m_reply->deleteLater();
    m_reply = nullptr;
}

void HttpRequest::send()
{
    if (m_sent)
        return;
    m_sent = true;
    const QUrl url(m_address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        m_networkError = true;
        m_error = QStringLiteral("not an HTTP address: \"%1\"").arg(m_address);
        // Callers await finished() right after sending; it must come from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_finished = true;
                emit finished();
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A 3xx comes back as it is, and fails below: the form goes to this address or nowhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Past our limit the answer is dropped anyway; from there on Qt's own check may stop a
    // compressed answer that inflates too fast even sooner.
    request.setDecompressedSafetyCheckThreshold(m_limit);
    m_reply = manager()->post(request, m_body);
    // Held back in the network thread until read: what has arrived and not yet been counted
    // stays small however fast the other end sends.
    m_reply->setReadBufferSize(kReadAhead);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool announced = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
        if (announced && length > m_limit)
            fail(tooLarge(m_address, m_limit));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequest::takeArrived);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequest::onReplyFinished);
    m_deadline.start(m_timeoutMs);
}

bool HttpRequest::takeArrived()
{
    if (!m_reply)
        return false;
    const qint64 arrived = m_reply->bytesAvailable();
    if (arrived > m_limit - m_received.size()) {
        fail(tooLarge(m_address, m_limit));
        return false;
    }
    m_received += m_reply->read(arrived);
    return true;
}

void HttpRequest::fail(QString error)
{
    if (m_finished)
        return;
    m_deadline.stop();
    release();
    m_received = QByteArray();
    m_networkError = true;
    m_error = std::move(error);
    m_finished = true;
    emit finished();
}

void HttpRequest::onTimeout()
{
    if (!m_reply || m_finished)
        return;
    fail(QStringLiteral("no complete answer from %1 within %2 s").arg(m_address).arg(m_timeoutMs / 1000));
}

void HttpRequest::onReplyFinished()
{
    m_deadline.stop();
    QNetworkReply *reply = m_reply;
    if (!reply || m_finished || !takeArrived())
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_status = status.isValid() ? status.toInt() : 0;
    m_text = QString::fromUtf8(std::exchange(m_received, QByteArray()));
    if (m_status >= 400) {
        m_httpError = true;
        m_error = reply->errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("HTTP status %1 from %2").arg(m_status).arg(m_address);
    } else if (m_status >= 300) {
        m_httpError = true;
        m_error
            = QStringLiteral("HTTP status %1 from %2: a redirect, which is not followed").arg(m_status).arg(m_address);
    } else if (reply->error() != QNetworkReply::NoError) {
        m_networkError = true;
        m_error = reply->errorString();
    }
    release();
    m_finished = true;
    emit finished();
}

} // namespace platform
