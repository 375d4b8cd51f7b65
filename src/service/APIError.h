#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <optional>

// Why a service could not be reached, by meaning rather than by the wording
// of whichever network library noticed it.
enum class TransportFailure {
    unreachable, // nothing accepts the connection, or the host does not resolve
    offline, // no network, or the connection dropped mid-transfer
    timedOut,
    insecure, // a plain connection refused, or the TLS handshake failed
    other, // worded by the library's own description
};

// The one error of the service's REST API. status is 0 when no HTTP answer
// arrived or the error was made locally.
class APIError : public std::exception
{
public:
    APIError(int status, QString message, QMap<QString, QStringList> fieldErrors = {},
             std::optional<QString> code = std::nullopt);

    static APIError decode(int status, const QByteArray &body);
    static APIError transport(TransportFailure failure, const QString &description, const QUrl &baseURL);
    // A failure that is not a network failure at all.
    static APIError transport(const QUrl &baseURL);

    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    const QMap<QString, QStringList> &fieldErrors() const { return m_fieldErrors; }
    const std::optional<QString> &code() const { return m_code; }

    // The call-refusal reason: the code when it is one, else the message.
    std::optional<QString> refusalCode() const;

    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const APIError &other) const;

private:
    int m_status;
    QString m_message;
    QMap<QString, QStringList> m_fieldErrors;
    std::optional<QString> m_code;
    QByteArray m_what;
};
