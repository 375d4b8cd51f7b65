/*
 * Runs the media server double as a Python child process and talks to it over HTTP. The
 * constructor blocks until the child has printed its line of addresses, and keeps the one for
 * clients and the one for control from it. Commands, the state and tokens all go through one
 * blocking request to the control address, so they need a double that came up. The destructor ends
 * the child.
 */
#include "MediaServerDouble.h"

#include "support/EventLoop.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <csignal>

using namespace std::chrono_literals;

MediaServerDouble::MediaServerDouble()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLENDIX_MEDIA_API_KEY"), QStringLiteral("test-key"));
    environment.insert(QStringLiteral("PLENDIX_MEDIA_API_SECRET"),
                       QString::number(QRandomGenerator::global()->generate64(), 16).repeated(3));
    environment.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(PLENDIX_MEDIA_DOUBLE_PYTHONPATH));
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(PLENDIX_MEDIA_DOUBLE_SCRIPT), QStringLiteral("--lifetime"), QStringLiteral("300")});
    if (!m_process.waitForStarted(10'000)) {
        return;
    }
    // An exit ends the wait too, so a script that fails at once does not hold the test up for 30
    // s.
    runUntil([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, 30s);
    // "media server double listening on ws://127.0.0.1:P control http://127.0.0.1:C"
    const QStringList words = QString::fromUtf8(m_process.readLine()).split(u' ', Qt::SkipEmptyParts);
    // Split at spaces, word 5 is the address for clients and word 7 the control address. With
    // fewer words m_url stays empty, and isRunning() is false.
    if (words.size() >= 8) {
        m_url = words[5].trimmed();
        m_control = QUrl(words[7].trimmed());
    }
}

MediaServerDouble::~MediaServerDouble()
{
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // SIGTERM lets the script end by itself; SIGKILL follows if it has not within 10 s.
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
}

QJsonObject MediaServerDouble::request(const QString &method, const QString &path, const QByteArray &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(m_control.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10'000);
    QNetworkReply *reply = method == QLatin1String("GET") ? network.get(request) : network.post(request, body);
    runUntil([reply] { return reply->isFinished(); }, 15s);
    // Read before the local manager, which owns the reply, goes away. A body that is not a JSON
    // object gives an empty object.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QJsonObject MediaServerDouble::control(const QString &command, const QJsonObject &body)
{
    return request(QStringLiteral("POST"), command, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject MediaServerDouble::state()
{
    return request(QStringLiteral("GET"), QStringLiteral("/state"), {});
}

QString MediaServerDouble::token(const QString &identity, const QString &room)
{
    return control(QStringLiteral("/token"), {{"identity", identity}, {"room", room}, {"name", identity}})
        .value(QStringLiteral("token"))
        .toString();
}
