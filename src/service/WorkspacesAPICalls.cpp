/*
 * Implements the calls around a room in use: joining, knocking, recording, removing participants,
 * locking and chat. Each builds a path, awaits request, and then decodes the answer or drops it.
 * Chat answers are first decoded into ChatMessage::Wire and then converted with message(), so
 * callers see only ChatMessage. No state is kept from one call to the next.
 */
#include "service/WorkspacesAPI.h"

#include "service/Paginated.h"
#include "service/PathSegment.h"
#include "service/QueryValue.h"
#include "service/RequestBodies.h"

namespace {

// Only roomId is encoded here; rest is appended as it stands, so it must be fixed text or already
// encoded. "/knock" for room "r1" gives "/rooms/r1/knock".
QString roomPath(const QString &roomId, const QString &rest)
{
    return QStringLiteral("/rooms/") + PathSegment::encode(roomId) + rest;
}

} // namespace

QCoro::Task<LiveKitGrant> WorkspacesAPI::livekitToken(QString roomId) const
{
    const QString path = roomPath(roomId, QStringLiteral("/livekit-token"));
    co_return decode<LiveKitGrant>(co_await request(QStringLiteral("POST"), path));
}

// The code comes from a pasted or opened link, so it must never lead the
// user's token to any endpoint but this one.
QCoro::Task<LiveKitGrant> WorkspacesAPI::instantRoomToken(QString code, QString displayName) const
{
    const QString path = QStringLiteral("/i/") + PathSegment::encode(code) + QStringLiteral("/livekit-token");
    const JoinInstantRoomRequest body {std::move(displayName)};
    // This goes through request like the other calls, so the provider is asked for a token here
    // too.
    co_return decode<LiveKitGrant>(co_await request(QStringLiteral("POST"), path, body.toJson()));
}

QCoro::Task<KnockResult> WorkspacesAPI::knock(QString roomId) const
{
    const QString path = roomPath(roomId, QStringLiteral("/knock"));
    co_return decode<KnockResult>(co_await request(QStringLiteral("POST"), path));
}

QCoro::Task<RecordingResult> WorkspacesAPI::setRecording(bool on, QString roomId) const
{
    // The path alone tells start from stop; no body is sent.
    const QString path = roomPath(roomId, on ? QStringLiteral("/recording/start") : QStringLiteral("/recording/stop"));
    co_return decode<RecordingResult>(co_await request(QStringLiteral("POST"), path));
}

QCoro::Task<> WorkspacesAPI::removeParticipant(QString roomId, QString identity, QString actorIdentity) const
{
    // The identity is encoded separately because roomPath leaves its second argument untouched.
    // The actor goes into the query and so needs the query encoder instead.
    const QString path = roomPath(roomId, QStringLiteral("/participants/")) + PathSegment::encode(identity)
        + QStringLiteral("?as=") + QueryValue::encode(actorIdentity);
    co_await request(QStringLiteral("DELETE"), path);
}

QCoro::Task<> WorkspacesAPI::setRoomLock(QString roomId, bool locked) const
{
    const QString path = roomPath(roomId, QStringLiteral("/lock"));
    // Locking and unlocking share one path, and the body tells them apart.
    const RoomLockRequest body {locked};
    co_await request(QStringLiteral("POST"), path, body.toJson());
}

QCoro::Task<ChatMessage> WorkspacesAPI::sendMessage(QString roomId, QString body) const
{
    const QString path = roomPath(roomId, QStringLiteral("/messages"));
    const SendMessageRequest message {std::move(body)};
    // The returned message is built from the service's answer, not from the text passed in.
    co_return decode<ChatMessage::Wire>(co_await request(QStringLiteral("POST"), path, message.toJson())).message();
}

QCoro::Task<QList<ChatMessage>> WorkspacesAPI::listMessages(QString roomId, int limit) const
{
    // The limit is sent as given, so keeping it in range is up to the caller.
    const QString path
        = roomPath(roomId, QStringLiteral("/messages")) + QStringLiteral("?limit=") + QString::number(limit);
    const auto page = decode<Paginated<ChatMessage::Wire>>(co_await request(QStringLiteral("GET"), path));
    QList<ChatMessage> messages;
    messages.reserve(page.items.size());
    for (const ChatMessage::Wire &wire : page.items) {
        messages.append(wire.message());
    }
    co_return messages;
}
