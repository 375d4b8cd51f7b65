/*
 * Turns a failed REST call into one APIError. decode() builds it from an HTTP status and body,
 * reading message, field errors and code separately, so a malformed member costs only itself. The
 * transport() pair builds it with status 0 when there is no answer to read. refusalCode() later
 * matches the stored code, then the message, against a fixed list.
 */
#include "service/APIError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Matched whole and case-sensitively; a refusal whose text is not listed here gives nothing from
// refusalCode().
const QStringList kRefusalCodes = {
    QStringLiteral("roomLocked"),
    QStringLiteral("roomNotLocked"),
    QStringLiteral("roomEmpty"),
    QStringLiteral("notInRoom"),
    QStringLiteral("cannotRemoveCreator"),
    QStringLiteral("cannotRemoveSelf"),
    QStringLiteral("participantNotInRoom"),
    QStringLiteral("signInRequired"),
};

QString fallbackMessage(int status)
{
    return QStringLiteral("Request failed with status %1").arg(status);
}

// An empty array gives an empty list, not nothing, so a caller that needs at least one text has to
// check for that itself.
std::optional<QStringList> textList(const QJsonValue &value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString()) {
            return std::nullopt;
        }
        texts.append(element.toString());
    }
    return texts;
}

// First match wins: a text "message", a non-empty list of texts, a text "error", then the
// fallback. {"message": ["a", "b"], "error": "Bad"} gives "a, b"; with "message": [] it gives
// "Bad". An empty text still counts as a match.
QString messageOf(const QJsonObject &body, int status)
{
    const QJsonValue message = body.value(QStringLiteral("message"));
    if (message.isString()) {
        return message.toString();
    }
    if (const auto texts = textList(message); texts && !texts->isEmpty()) {
        return texts->join(QStringLiteral(", "));
    }
    const QJsonValue error = body.value(QStringLiteral("error"));
    if (error.isString()) {
        return error.toString();
    }
    return fallbackMessage(status);
}

// All or nothing: one member that is not a list of texts voids them all.
QMap<QString, QStringList> fieldErrorsOf(const QJsonObject &body)
{
    const QJsonValue errors = body.value(QStringLiteral("errors"));
    if (!errors.isObject()) {
        return {};
    }
    QMap<QString, QStringList> fieldErrors;
    const QJsonObject object = errors.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto texts = textList(it.value());
        if (!texts) {
            return {};
        }
        fieldErrors.insert(it.key(), *texts);
    }
    return fieldErrors;
}

QString reasonFor(TransportFailure failure, const QString &description)
{
    switch (failure) {
    case TransportFailure::unreachable: return QStringLiteral("nothing is listening there");
    case TransportFailure::offline: return QStringLiteral("no network connection");
    case TransportFailure::timedOut: return QStringLiteral("the request timed out");
    case TransportFailure::insecure: return QStringLiteral("the connection was refused as insecure");
    // Leaves the switch, so that the library's own description is returned.
    case TransportFailure::other: break;
    }
    return description;
}

} // namespace

// m_what is built from the member, since the parameter has been moved from by then; this relies on
// m_message being declared before m_what.
APIError::APIError(int status, QString message, QMap<QString, QStringList> fieldErrors, std::optional<QString> code)
    : m_status(status)
    , m_message(std::move(message))
    , m_fieldErrors(std::move(fieldErrors))
    , m_code(std::move(code))
    , m_what(m_message.toUtf8())
{
}

APIError APIError::decode(int status, const QByteArray &body)
{
    // An empty body, invalid JSON or a top-level array is not an object, so only the status is
    // left to report.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return APIError(status, fallbackMessage(status));
    }
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("code"));
    return APIError(status, messageOf(object, status), fieldErrorsOf(object),
                    code.isString() ? std::optional(code.toString()) : std::nullopt);
}

APIError APIError::transport(TransportFailure failure, const QString &description, const QUrl &baseURL)
{
    // Both values go into a single arg() call: a second, chained call would take a "%20" in the
    // encoded address for a placeholder.
    return APIError(0,
                    QStringLiteral("Could not reach %1: %2.")
                        .arg(baseURL.toString(QUrl::FullyEncoded), reasonFor(failure, description)));
}

APIError APIError::transport(const QUrl &baseURL)
{
    return APIError(0, QStringLiteral("Could not reach %1.").arg(baseURL.toString(QUrl::FullyEncoded)));
}

std::optional<QString> APIError::refusalCode() const
{
    if (m_code && kRefusalCodes.contains(*m_code)) {
        return m_code;
    }
    if (kRefusalCodes.contains(m_message)) {
        return m_message;
    }
    return std::nullopt;
}

bool APIError::operator==(const APIError &other) const
{
    // m_what is left out because it follows from the message.
    return m_status == other.m_status && m_message == other.m_message && m_fieldErrors == other.m_fieldErrors
        && m_code == other.m_code;
}
