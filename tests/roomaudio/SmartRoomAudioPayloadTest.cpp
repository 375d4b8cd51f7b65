/*
 * Checks the JSON form of room audio messages in both directions: what encoding writes, and what
 * decoding accepts, softens or refuses. Encoding adds a clock value that is no part of the
 * message, so comparisons either go through decode or remove it first. Decoding treats input as
 * coming from other participants: doubtful optional fields fall back to a default, while a wrong
 * shape, a missing required field or excessive size gives no payload at all.
 */
#include "roomaudio/SmartRoomAudioPayload.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Payload = SmartRoomAudioPayload;

// The bytes run up to the terminating zero, so this suits literals only. Input built at run time
// goes to decode directly.
std::optional<Payload> decodeText(const char *json)
{
    return Payload::decode(QByteArray(json));
}

// Builds a deny that is well formed whatever its count, with identities p0, p1 and so on, so that
// only the length of the list can make decode refuse it.
QString manyIdentitiesJson(qsizetype count)
{
    QStringList quoted;
    for (qsizetype i = 0; i < count; ++i) {
        quoted.append(QStringLiteral("\"p%1\"").arg(i));
    }
    return QStringLiteral("{\"type\":\"co-location-deny\",\"sids\":[%1]}").arg(quoted.join(u','));
}

TEST(SmartRoomAudioPayload, EveryKindSurvivesARoundTrip)
{
    // Covers each kind, with empty lists, an absent level and a non-ASCII identity, which must
    // survive UTF-8.
    const Payload values[] = {
        {Payload::DeviceState {OutputDeviceKind::speakers}},
        {Payload::DeviceState {OutputDeviceKind::headset}},
        {Payload::DeviceState {OutputDeviceKind::unknown}},
        {Payload::CoLocationDeny {{QStringLiteral("a1"), QStringLiteral("b2")}}},
        {Payload::CoLocationDeny {}},
        {Payload::MicClaim {0.7}},
        {Payload::MicClaim {1}},
        {Payload::CoLocationPing {{QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("ünï")}}},
        {Payload::Fingerprint {QStringLiteral("AAECAwQFBgcICQoL"), -23.5}},
        {Payload::Fingerprint {QStringLiteral("AAECAwQFBgcICQoL"), std::nullopt}},
        {Payload::MicYield {}},
    };
    for (const Payload &value : values) {
        const QByteArray bytes = value.encoded();
        EXPECT_FALSE(bytes.contains('\n')) << bytes.constData();
        const auto object = QJsonDocument::fromJson(bytes).object();
        EXPECT_TRUE(object.value(QStringLiteral("ts")).isDouble()) << bytes.constData();
        // The clock value just checked plays no part in equality, or no decoded message would
        // match its original.
        EXPECT_EQ(Payload::decode(bytes), value) << bytes.constData();
    }
}

TEST(SmartRoomAudioPayload, EncodingMarksOnlyTheClockAsChanging)
{
    const Payload claim {Payload::MicClaim {0.5}};
    QJsonObject first = QJsonDocument::fromJson(claim.encoded()).object();
    QJsonObject second = QJsonDocument::fromJson(claim.encoded()).object();
    // A claim holds one score, but the wire has two factors. Sending the confidence as 1 lets the
    // receiver's product give the score back: 0.5 × 1 = 0.5.
    EXPECT_EQ(first.value(QStringLiteral("vadConfidence")).toInt(), 1);
    const Payload withoutLevel {Payload::Fingerprint {QStringLiteral("x"), std::nullopt}};
    // An unknown level is left out altogether, not written as null.
    EXPECT_FALSE(QJsonDocument::fromJson(withoutLevel.encoded()).object().contains(QStringLiteral("level")));
    // The two encodings may fall on different moments, so the clock goes before the rest is
    // compared.
    first.remove(QStringLiteral("ts"));
    second.remove(QStringLiteral("ts"));
    EXPECT_EQ(first, second);
}

TEST(SmartRoomAudioPayload, ANumberJsonCannotCarryGivesNoBytes)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const Payload claim {Payload::MicClaim {nan}};
    // Minus infinity is what a decibel level becomes for complete silence, since log10(0) has no
    // finite value.
    const Payload fingerprint {Payload::Fingerprint {QStringLiteral("x"), -infinity}};
    EXPECT_TRUE(claim.encoded().isEmpty());
    EXPECT_TRUE(fingerprint.encoded().isEmpty());
    // Empty bytes are also what encoding gives on failure. Should they be sent regardless, the
    // receiver ignores them.
    EXPECT_EQ(Payload::decode(QByteArray()), std::nullopt);
}

TEST(SmartRoomAudioPayload, AClaimsScoreIsLevelTimesConfidenceEachHeldToOne)
{
    const struct
    {
        const char *json;
        double score;
    } cases[] = {
        {R"({"type":"mic-claim","level":0.5,"vadConfidence":0.4})", 0.2},
        {R"({"type":"mic-claim","level":0.5,"vadConfidence":1})", 0.5},
        {R"({"type":"mic-claim","level":0.5})", 0},
        {R"({"type":"mic-claim","level":"loud","vadConfidence":1})", 0},
        {R"({"type":"mic-claim","level":-0.3,"vadConfidence":1})", 0},
        {R"({"type":"mic-claim","level":1e9,"vadConfidence":1})", 1},
        {R"({"type":"mic-claim","level":0.5,"vadConfidence":1e9})", 0.5},
        {R"({"type":"mic-claim","level":1e9,"vadConfidence":1e9})", 1},
    };
    // Each factor is held to the range 0 to 1 before multiplying. Level 0.5 with confidence 1e9
    // gives 0.5 × 1 = 0.5, whereas limiting only the product would give 1. A missing or
    // non-numeric factor counts as 0.
    for (const auto &c : cases) {
        EXPECT_EQ(decodeText(c.json), Payload {Payload::MicClaim {c.score}}) << c.json;
    }
    // A negative score does not survive the trip either and comes back as 0.
    EXPECT_EQ(Payload::decode(Payload {Payload::MicClaim {-0.4}}.encoded()), Payload {Payload::MicClaim {0}});
}

TEST(SmartRoomAudioPayload, LenientFieldsFallBackWithoutRejecting)
{
    // Names are matched by case, so "Headset" reads as unknown, and the string "-20" is not taken
    // for a number. Fields that a kind does not use are ignored even when their types are wrong.
    const struct
    {
        const char *json;
        Payload expected;
    } cases[] = {
        {R"({"type":"device-state","output":"Headset"})", {Payload::DeviceState {OutputDeviceKind::unknown}}},
        {R"({"type":"device-state"})", {Payload::DeviceState {OutputDeviceKind::unknown}}},
        {R"({"type":"device-state","output":3})", {Payload::DeviceState {OutputDeviceKind::unknown}}},
        {R"({"type":"co-location-deny","sids":[]})", {Payload::CoLocationDeny {}}},
        {R"({"type":"audio-fingerprint","fp":"abc","level":"-20"})",
         {Payload::Fingerprint {QStringLiteral("abc"), std::nullopt}}},
        {R"({"type":"mic-yield","sids":[1],"level":"x"})", {Payload::MicYield {}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeText(c.json), c.expected) << c.json;
    }
}

TEST(SmartRoomAudioPayload, RejectsMalformedAndOversizedMessages)
{
    // One character over the limit, so the case fails on length and nothing else.
    const QByteArray longText(Payload::maxIdentityLength + 1, 'x');
    // The oversized cases are otherwise valid messages. The padded mic-yield, for one, can only be
    // refused for its total size.
    const QByteArray cases[] = {
        "",
        "not json",
        R"("device-state")",
        R"([{"type":"mic-yield"}])",
        "{}",
        R"({"type":1})",
        R"({"kind":"mic-yield"})",
        R"({"type":"Mic-Yield"})",
        R"({"type":"co-location-deny"})",
        R"({"type":"co-location-deny","sids":["a",2,"c"]})",
        R"({"type":"co-location-ping","coLocatedWith":"a"})",
        R"({"type":"audio-fingerprint","level":-20})",
        R"({"type":"audio-fingerprint","fp":7})",
        // Non-finite numbers: JSON has none, but an overflowing literal reads as one.
        R"({"type":"mic-claim","level":1e999,"vadConfidence":1})",
        R"({"type":"audio-fingerprint","fp":"abc","level":-1e999})",
        manyIdentitiesJson(Payload::maxIdentities + 1).toUtf8(),
        R"({"type":"co-location-ping","coLocatedWith":[")" + longText + R"("]})",
        R"({"type":"audio-fingerprint","fp":")" + QByteArray(Payload::maxFingerprintLength + 1, 'A') + R"("})",
        R"({"type":"mic-yield","padding":")" + QByteArray(Payload::maxMessageBytes, ' ') + R"("})",
    };
    for (const QByteArray &bytes : cases) {
        // Only the first 120 bytes are printed, as some cases are very long.
        EXPECT_EQ(Payload::decode(bytes), std::nullopt) << bytes.left(120).constData();
    }
    // A list of exactly the permitted length still decodes, which shows that the longer one above
    // was refused for its count and not for its form.
    EXPECT_NE(Payload::decode(manyIdentitiesJson(Payload::maxIdentities).toUtf8()), std::nullopt);
}

} // namespace
