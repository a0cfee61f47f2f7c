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

HttpRequest::HttpRequest(QString address, FormFields fields, int timeoutSeconds)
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
        QMetaObject::invokeMethod(this, [this] {
            m_finished = true;
            emit finished();
        }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    m_reply = manager()->post(request, m_body);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequest::onReplyFinished);
    m_deadline.start(m_timeoutMs);
}

void HttpRequest::onTimeout()
{
    if (!m_reply || m_finished)
        return;
    release();
    m_networkError = true;
    m_error = QStringLiteral("no complete answer from %1 within %2 s").arg(m_address).arg(m_timeoutMs / 1000);
    m_finished = true;
    emit finished();
}

void HttpRequest::onReplyFinished()
{
    m_deadline.stop();
    QNetworkReply *reply = m_reply;
    if (!reply || m_finished)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_status = status.isValid() ? status.toInt() : 0;
    m_text = QString::fromUtf8(reply->readAll());
    if (m_status >= 400) {
        m_httpError = true;
        m_error = reply->errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("HTTP status %1 from %2").arg(m_status).arg(m_address);
    } else if (reply->error() != QNetworkReply::NoError) {
        m_networkError = true;
        m_error = reply->errorString();
    }
    release();
    m_finished = true;
    emit finished();
}

} // namespace platform
