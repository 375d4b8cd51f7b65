/*
 * Pins down the JSON form of drawing messages in both directions. A table of raw byte strings goes
 * through decode and is compared with payloads built by the factory functions, where nullopt
 * stands for a rejected message. Further tests look at the members that encoding writes and send
 * payloads through encoding and decoding again. The equality tests support the others, since a
 * comparison that overlooked a value would let a wrong decoding pass.
 */
#include "share/DrawingPrinters.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Builds the stroke that the draw-start cases share. The defaults match the numbers and ids
// spelled out in their JSON, so a case passes only what it varies, and a changed default has to be
// changed in those texts too.
DrawingPayload::Stroke opening(std::optional<QString> color = std::nullopt, DrawingPoint point = {0.25, 0.75},
                               double widthFactor = 0.0038)
{
    return {"S-1", "TR_share", widthFactor, std::move(color), point};
}

struct DecodingCase
{
    const char *name;
    // The message exactly as decode receives it, which need not be valid JSON.
    QByteArray bytes;
    // Nullopt means that decode must reject the whole message.
    std::optional<DrawingPayload> expected;
};

// GoogleTest finds this overload through the argument's namespace, so a failure shows the case
// name instead of the raw bytes of the struct.
void PrintTo(const DecodingCase &param, std::ostream *out)
{
    *out << param.name;
}

class DrawingPayloadDecoding : public ::testing::TestWithParam<DecodingCase>
{
};

TEST_P(DrawingPayloadDecoding, ReadsWellFormedMessagesAndNothingElse)
{
    EXPECT_EQ(DrawingPayload::decode(GetParam().bytes), GetParam().expected);
}

// These are the first and third points of the three-point message below, whose middle point is
// dropped.
const DrawingPoint kFirst {0.1, 0.2};
const DrawingPoint kThird {0.5, 0.6};

// The cases keep three outcomes apart. A required member that is missing or of the wrong type
// rejects the message, a colour that is not text counts as no colour, and an unreadable entry in a
// points array is skipped. With x given as 0.1, "0.3" and 0.5, the text value costs only the
// middle point, leaving kFirst and kThird in order. An empty array is a valid message, but a
// missing one is not. Coordinates outside 0 to 1 pass unclamped, and extra members such as z are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawingPayloadDecoding,
    ::testing::Values(
        DecodingCase {"clear", R"({"type":"draw-clear"})", DrawingPayload::clear()},
        DecodingCase {"clearIgnoresOtherMembers", R"({"type":"draw-clear","strokeId":5})", DrawingPayload::clear()},
        DecodingCase {"startWithColour",
                      R"({"point":{"x":0.25,"y":0.75},"color":"#FF8800","widthFactor":0.0038,)"
                      R"("shareId":"TR_share","strokeId":"S-1","type":"draw-start"})",
                      DrawingPayload::start(opening(QStringLiteral("#FF8800")))},
        DecodingCase {"startWithoutColour",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":0.0038,)"
                      R"("point":{"x":0.25,"y":0.75}})",
                      DrawingPayload::start(opening())},
        DecodingCase {"colourAsNumber",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":0.0038,)"
                      R"("point":{"x":0.25,"y":0.75},"color":5})",
                      DrawingPayload::start(opening())},
        DecodingCase {"colourNull",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":0.0038,)"
                      R"("point":{"x":0.25,"y":0.75},"color":null})",
                      DrawingPayload::start(opening())},
        DecodingCase {"startWithoutPoint",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":0.0038})",
                      std::nullopt},
        DecodingCase {"startPointWithoutY",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":0.0038,)"
                      R"("point":{"x":0.25}})",
                      std::nullopt},
        DecodingCase {"startWidthAsText",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":"0.0038",)"
                      R"("point":{"x":0.25,"y":0.75}})",
                      std::nullopt},
        DecodingCase {"startWithoutShare",
                      R"({"type":"draw-start","strokeId":"S-1","widthFactor":0.0038,"point":{"x":0.25,"y":0.75}})",
                      std::nullopt},
        DecodingCase {"integersAsNumbers",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":1,)"
                      R"("point":{"x":0,"y":1}})",
                      DrawingPayload::start(opening(std::nullopt, {0.0, 1.0}, 1.0))},
        DecodingCase {"exponentsAndOutsideCoordinates",
                      R"({"type":"draw-start","strokeId":"S-1","shareId":"TR_share","widthFactor":2e-3,)"
                      R"("point":{"x":-0.5,"y":2,"z":9}})",
                      DrawingPayload::start(opening(std::nullopt, {-0.5, 2.0}, 0.002))},
        DecodingCase {"pointsSkipUnreadableOnes",
                      R"({"type":"draw-points","strokeId":"S-1","points":)"
                      R"([{"x":0.1,"y":0.2},{"x":"0.3","y":0.4},{"x":0.5,"y":0.6}]})",
                      DrawingPayload::points("S-1", {kFirst, kThird})},
        DecodingCase {"pointsOfOtherKinds",
                      R"({"type":"draw-points","strokeId":"S-1","points":[1,null,[0.1,0.2],{"x":0.1,"y":0.2}]})",
                      DrawingPayload::points("S-1", {kFirst})},
        DecodingCase {"pointsEmpty", R"({"type":"draw-points","strokeId":"S-1","points":[]})",
                      DrawingPayload::points("S-1", {})},
        DecodingCase {"pointsMissing", R"({"type":"draw-points","strokeId":"S-1"})", std::nullopt},
        DecodingCase {"pointsAsObject", R"({"type":"draw-points","strokeId":"S-1","points":{"x":0.1,"y":0.2}})",
                      std::nullopt},
        DecodingCase {"pointsWithoutStroke", R"({"type":"draw-points","points":[]})", std::nullopt},
        DecodingCase {"end", R"({"type":"draw-end","strokeId":"S-1"})", DrawingPayload::end("S-1")},
        DecodingCase {"endStrokeAsNumber", R"({"type":"draw-end","strokeId":1})", std::nullopt},
        DecodingCase {"overlayOn", R"({"type":"draw-overlay","shareId":"TR_share","active":true})",
                      DrawingPayload::overlay("TR_share", true)},
        DecodingCase {"overlayOff", R"({"active":false,"shareId":"TR_share","type":"draw-overlay"})",
                      DrawingPayload::overlay("TR_share", false)},
        DecodingCase {"overlayActiveAsText", R"({"type":"draw-overlay","shareId":"TR_share","active":"true"})",
                      std::nullopt},
        DecodingCase {"overlayActiveMissing", R"({"type":"draw-overlay","shareId":"TR_share"})", std::nullopt},
        DecodingCase {"typeInOtherCase", R"({"type":"Draw-Clear"})", std::nullopt},
        DecodingCase {"unknownType", R"({"type":"draw-erase"})", std::nullopt},
        DecodingCase {"typeAsNumber", R"({"type":1})", std::nullopt},
        DecodingCase {"typeMissing", R"({"strokeId":"S-1"})", std::nullopt},
        DecodingCase {"topLevelArray", R"([{"type":"draw-clear"}])", std::nullopt},
        DecodingCase {"emptyObject", "{}", std::nullopt}, DecodingCase {"notJson", "draw-clear", std::nullopt},
        DecodingCase {"noBytes", "", std::nullopt}),
    [](const ::testing::TestParamInfo<DecodingCase> &info) { return std::string(info.param.name); });

// Parses the encoded bytes again, so the checks depend neither on member order nor on spacing.
// Bytes that do not parse would give an empty object, which the comparisons with expected values
// would catch.
QJsonObject written(const DrawingPayload &payload)
{
    return QJsonDocument::fromJson(payload.encoded()).object();
}

TEST(DrawingPayloadEncoding, WritesOnlyTheMembersOfEachKind)
{
    EXPECT_EQ(written(DrawingPayload::clear()), QJsonObject({{"type", "draw-clear"}}));
    // Without a colour the member is left out altogether, not written as null.
    EXPECT_FALSE(written(DrawingPayload::start(opening())).contains("color"));
    EXPECT_EQ(written(DrawingPayload::start(opening(QStringLiteral("#00FF00")))).value("color"), "#00FF00");
    // An empty list still has to be written as an array, because decode rejects a draw-points
    // message without one.
    EXPECT_EQ(written(DrawingPayload::points("S-1", {})).value("points"), QJsonArray());
    EXPECT_EQ(written(DrawingPayload::overlay("TR_share", false)),
              QJsonObject({{"type", "draw-overlay"}, {"shareId", "TR_share"}, {"active", false}}));
}

TEST(DrawingPayloadEncoding, EveryKindReadsBackEqual)
{
    // The awkward numbers test precision: 0.1 + 0.2 is stored as 0.30000000000000004, so an
    // encoder that shortened it to 0.3 would read back a different point.
    const QList<DrawingPayload> payloads {
        DrawingPayload::start(opening()),
        DrawingPayload::start(opening(QStringLiteral("#1A2B3C"), {1.0 / 3.0, 0.1 + 0.2}, 0.0065)),
        DrawingPayload::start(opening(std::nullopt, {0.0, 1.0}, 1.0)),
        DrawingPayload::points("S-1", {kFirst, {-0.5, 2.0}, {1e-9, 0.999999999999}}),
        DrawingPayload::points("S-1", {}),
        DrawingPayload::end("S-1"),
        DrawingPayload::overlay("TR_share", true),
        DrawingPayload::overlay("TR_share", false),
        DrawingPayload::clear(),
    };
    for (const DrawingPayload &payload : payloads) {
        EXPECT_EQ(DrawingPayload::decode(payload.encoded()), payload);
    }
}

TEST(DrawingPayloadEquality, ComparesEveryValue)
{
    EXPECT_EQ(DrawingPayload::points("S-1", {kFirst, kThird}), DrawingPayload::points("S-1", {kFirst, kThird}));
    // Order is part of the value: the same two points swapped make another payload.
    EXPECT_NE(DrawingPayload::points("S-1", {kFirst, kThird}), DrawingPayload::points("S-1", {kThird, kFirst}));
    // No colour is not the same as an explicit black.
    EXPECT_NE(DrawingPayload::start(opening()), DrawingPayload::start(opening(QStringLiteral("#000000"))));
    EXPECT_NE(DrawingPayload::end("S-1"), DrawingPayload::end("S-2"));
    EXPECT_NE(DrawingPayload::overlay("TR_share", true), DrawingPayload::overlay("TR_share", false));
}

} // namespace
