#include "workspace/PresenceFrame.h"

#include "workspace/PresenceEvents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

QJsonValue payload(const QJsonValue &data)
{
    return data.isObject() || data.isArray() ? data : QJsonValue(QJsonObject());
}

} // namespace

std::optional<PresenceFrame> PresenceFrame::read(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue event = object.value(QStringLiteral("event"));
    if (!event.isString()) {
        return std::nullopt;
    }
    return of(event.toString(), object.value(QStringLiteral("data")));
}

PresenceFrame PresenceFrame::of(const QString &event, const QJsonValue &data)
{
    if (event != QLatin1String("presence")) {
        return {event, payload(data), std::nullopt};
    }
    return {event, QJsonObject(), PresenceEvents::read<PresenceStore::Snapshot>(payload(data))};
}

QString PresenceFrame::write(const QString &event, const QMap<QString, QString> &payload)
{
    QJsonObject data;
    for (auto member = payload.cbegin(); member != payload.cend(); ++member) {
        data.insert(member.key(), member.value());
    }
    const QJsonObject frame {{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}
