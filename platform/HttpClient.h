#pragma once
// The HTTP client of the register: url-encoded form posts over QNetworkAccessManager.
//
// A request belongs to the routine that sends it: the routine holds it in a unique_ptr and
// awaits finished(); when the routine ends, however it ends, the request is destroyed and a
// transfer still running is dropped without reaching anyone. No cookie is stored or sent,
// no header or query parameter of our own is added, certificates are always checked, and
// nothing is retried. A transfer that outlasts its time limit ends as a failed request.
//
// Only the address asked for answers: a redirect is never followed and ends the request as
// an HTTP error, so neither the form nor its access code goes anywhere else. Every answer
// has a size limit, counted on the decoded bytes as they arrive; an answer that grows past
// it is dropped there and ends as a network error, before it is ever held whole.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <utility>

class QNetworkReply;

namespace platform {

// Form fields in the order they go out.
using FormFields = QList<std::pair<QString, QString>>;

// application/x-www-form-urlencoded in UTF-8: every key and value percent-encoded on its
// own (a "+" becomes %2B, a space %20), joined with "=" and "&".
QByteArray encodeForm(const FormFields &fields);

class HttpRequest : public QObject
{
    Q_OBJECT

public:
    // timeoutSeconds <= 0 takes the configured "requestTimeoutSeconds" (30 s by default).
    HttpRequest(QString address, const FormFields &fields, int timeoutSeconds = 0);
    ~HttpRequest() override; // drops a transfer still running

    // The most decoded bytes an answer may have (before send()); by default kAnswerLimit.
    void limitAnswer(qint64 bytes) { m_limit = bytes; }
    static constexpr qint64 kAnswerLimit = 16 * 1024 * 1024;

    // Starts the POST; finished() follows once, always from the event loop.
    void send();

    bool isFinished() const { return m_finished; }
    bool isNetworkError() const { return m_networkError; }
    bool isHttpError() const { return m_httpError; }
    bool failed() const { return m_networkError || m_httpError; }
    int httpStatus() const { return m_status; }
    QString error() const { return m_error; }
    QString text() const { return m_text; }
    const QString &address() const { return m_address; }

signals:
    void finished();

private:
    void onReplyFinished();
    void onTimeout();
    // Takes in what has arrived; false once the answer has been cut off for its size.
    bool takeArrived();
    void fail(QString error);
    void release();

    QString m_address;
    QByteArray m_body;
    int m_timeoutMs;
    qint64 m_limit = kAnswerLimit;
    QByteArray m_received;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    bool m_sent = false;
    bool m_finished = false;
    bool m_networkError = false;
    bool m_httpError = false;
    int m_status = 0;
    QString m_error;
    QString m_text;
};

} // namespace platform
