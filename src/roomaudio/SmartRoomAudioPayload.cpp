/*
 * Turns room-audio messages into compact JSON and back. encoded() refuses non-finite numbers, lets
 * the variant's current alternative choose its body() overload, then adds a timestamp. decode()
 * goes the other way: it checks size, JSON and "type" in that order, and decodeBody() builds the
 * matching alternative or none. The bounds on lists and texts are checked only when decoding. A
 * new message kind needs a body() overload and a decodeBody() branch, and a
 * carriesOnlyFiniteNumbers() case if it holds a double.
 */
#include "roomaudio/SmartRoomAudioPayload.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

using Payload = SmartRoomAudioPayload;

// A number, when the value is one. Qt's parser refuses a literal that
// overflows a double, so a message can carry no infinity or NaN.
std::optional<double> number(const QJsonValue &value)
{
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

// All or nothing: one element that is not a string, or is too long, rejects the whole list instead
// of being skipped. An empty array is a valid, empty list.
std::optional<QStringList> identityList(const QJsonValue &value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    // Checked before anything is copied; exactly 1000 entries still pass. Lengths below count
    // UTF-16 units, not bytes.
    if (array.size() > Payload::maxIdentities) {
        return std::nullopt;
    }
    QStringList identities;
    identities.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString() || element.toString().size() > Payload::maxIdentityLength) {
            return std::nullopt;
        }
        identities.append(element.toString());
    }
    return identities;
}

// A missing or non-numeric factor counts as 0, so an incomplete claim still decodes but with score
// 0.
double claimFactor(std::optional<double> factor)
{
    return factor ? std::clamp(*factor, 0.0, 1.0) : 0.0;
}

QJsonObject body(const Payload::DeviceState &state)
{
    return {{QStringLiteral("type"), QStringLiteral("device-state")},
            {QStringLiteral("output"), OutputDeviceKinds::rawValue(state.output)}};
}

QJsonObject body(const Payload::CoLocationDeny &deny)
{
    return {{QStringLiteral("type"), QStringLiteral("co-location-deny")},
            {QStringLiteral("sids"), QJsonArray::fromStringList(deny.sids)}};
}

// The score is already the product of both factors, so it travels as the level beside a confidence
// of 1: 0.4 decodes as 0.4 × 1 = 0.4. A score outside 0 … 1 comes back clamped.
QJsonObject body(const Payload::MicClaim &claim)
{
    return {{QStringLiteral("type"), QStringLiteral("mic-claim")},
            {QStringLiteral("level"), claim.score},
            {QStringLiteral("vadConfidence"), 1}};
}

QJsonObject body(const Payload::CoLocationPing &ping)
{
    return {{QStringLiteral("type"), QStringLiteral("co-location-ping")},
            {QStringLiteral("coLocatedWith"), QJsonArray::fromStringList(ping.coLocatedWith)}};
}

QJsonObject body(const Payload::Fingerprint &fingerprint)
{
    QJsonObject object {{QStringLiteral("type"), QStringLiteral("audio-fingerprint")},
                        {QStringLiteral("fp"), fingerprint.fingerprint}};
    // Left out rather than written as null; decodeBody() turns the absent key back into no level.
    if (fingerprint.level) {
        object.insert(QStringLiteral("level"), *fingerprint.level);
    }
    return object;
}

QJsonObject body(const Payload::MicYield &)
{
    return {{QStringLiteral("type"), QStringLiteral("mic-yield")}};
}

// JSON has no form for infinity or NaN, so these values must be caught before the object is built.
bool carriesOnlyFiniteNumbers(const Payload::Value &value)
{
    if (const auto *claim = std::get_if<Payload::MicClaim>(&value)) {
        return std::isfinite(claim->score);
    }
    if (const auto *fingerprint = std::get_if<Payload::Fingerprint>(&value)) {
        return !fingerprint->level || std::isfinite(*fingerprint->level);
    }
    return true;
}

std::optional<Payload::Value> decodeBody(const QString &type, const QJsonObject &object)
{
    if (type == u"device-state") {
        // An output that fromRawValue() does not recognise becomes unknown and the message is
        // kept, unlike a bad list, which rejects it.
        const auto output = OutputDeviceKinds::fromRawValue(object.value(QStringLiteral("output")).toString());
        return Payload::DeviceState {output.value_or(OutputDeviceKind::unknown)};
    }
    if (type == u"co-location-deny") {
        if (auto sids = identityList(object.value(QStringLiteral("sids")))) {
            return Payload::CoLocationDeny {std::move(*sids)};
        }
        return std::nullopt;
    }
    if (type == u"mic-claim") {
        const auto level = number(object.value(QStringLiteral("level")));
        const auto confidence = number(object.value(QStringLiteral("vadConfidence")));
        // Each factor is clamped before multiplying, so a level of 3 with confidence 0.5 gives
        // 0.5, not 1.
        return Payload::MicClaim {claimFactor(level) * claimFactor(confidence)};
    }
    if (type == u"co-location-ping") {
        if (auto identities = identityList(object.value(QStringLiteral("coLocatedWith")))) {
            return Payload::CoLocationPing {std::move(*identities)};
        }
        return std::nullopt;
    }
    if (type == u"audio-fingerprint") {
        const QJsonValue text = object.value(QStringLiteral("fp"));
        if (!text.isString() || text.toString().size() > Payload::maxFingerprintLength) {
            return std::nullopt;
        }
        // A level that is not a number is dropped without rejecting the fingerprint, and a numeric
        // one is not clamped.
        return Payload::Fingerprint {text.toString(), number(object.value(QStringLiteral("level")))};
    }
    if (type == u"mic-yield") {
        return Payload::MicYield {};
    }
    return std::nullopt;
}

} // namespace

QByteArray SmartRoomAudioPayload::encoded() const
{
    if (!carriesOnlyFiniteNumbers(value)) {
        return {};
    }
    QJsonObject object = std::visit([](const auto &kind) { return body(kind); }, value);
    // Added here so that every kind carries it; decode() does not read it.
    object.insert(QStringLiteral("ts"), QDateTime::currentMSecsSinceEpoch());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SmartRoomAudioPayload> SmartRoomAudioPayload::decode(const QByteArray &bytes)
{
    // Comes before parsing so that an oversized message costs no parsing work.
    if (bytes.size() > maxMessageBytes) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || document.object().isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString()) {
        return std::nullopt;
    }
    if (auto decoded = decodeBody(type.toString(), object)) {
        return SmartRoomAudioPayload {std::move(*decoded)};
    }
    return std::nullopt;
}
