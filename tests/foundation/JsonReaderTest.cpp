/*
 * Pins down how JsonReader turns a JSON document into typed values and how it reports what it
 * cannot read. The member tests build a reader from a literal, call accessors by member name, and
 * use decodingError() to catch the exception and look at its kind, description or path. Dates also
 * go through JsonWriter::formatDate() and back, so the range the reader accepts is tied to what
 * the writer can express.
 */
#include "foundation/JsonReader.h"
#include "foundation/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

JsonReader reader(const char *json)
{
    return JsonReader::fromDocument(QByteArray(json));
}

// Runs decode and hands back the DecodingError it throws, so a test can examine it with ordinary
// expectations. An exception of another type is not caught here and fails the test through
// GoogleTest.
DecodingError decodingError(const std::function<void()> &decode)
{
    try {
        decode();
    } catch (const DecodingError &error) {
        return error;
    }
    ADD_FAILURE() << "expected a decoding error";
    // Reached when nothing was thrown: the failure is already recorded, and this empty error
    // merely satisfies the return type so the caller can carry on.
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, {});
}

TEST(JsonReader, DatesWithAndWithoutFractionalSeconds)
{
    const QDateTime whole = JsonReader::parseDate(QStringLiteral("2026-01-31T23:59:59Z"), {});
    const QDateTime fractional = JsonReader::parseDate(QStringLiteral("2026-01-31T23:59:59.250Z"), {});
    EXPECT_EQ(whole, QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(whole.msecsTo(fractional), 250);
    // At one hour ahead of UTC, 01:00 on 1 February is midnight UTC, one second after 23:59:59.
    // The offset is also accepted without a colon.
    EXPECT_EQ(JsonReader::parseDate(QStringLiteral("2026-02-01T01:00:00+0100"), {}), whole.addSecs(1));
    EXPECT_EQ(JsonReader::parseDate(QStringLiteral("2026-01-31T23:59:59.5Z"), {}).time().msec(), 500);
}

// What the reader accepts at the edges of the range the writer puts back
// unchanged.
TEST(JsonReader, DatesAtTheEdgesOfTheWritableYearsRoundTrip)
{
    for (const char *text : {"0001-01-01T00:00:00-01:00", "9999-12-31T23:59:59+23:59", "0001-01-01T00:00:00.000Z",
                             "9999-12-31T23:59:59.999Z"}) {
        // The offsets bring these instants inside the range: 00:00 at -01:00 is 01:00 UTC in year
        // 1, and 23:59:59 at +23:59 is 00:00:59 UTC on the last day of 9999.
        const QDateTime read = JsonReader::parseDate(QLatin1String(text), {});
        EXPECT_EQ(JsonReader::parseDate(JsonWriter::formatDate(read), {}), read) << text;
    }
}

TEST(JsonReader, DatesInAnotherFormFailWithTheirText)
{
    // Offsets out of range, and instants that are in range only before their
    // offset is applied: the writer could not put them back in this form.
    for (const char *text : {"2026-01-31", "2026-01-31T23:59:59", "2026-02-30T00:00:00Z", "31/01/2026", "",
                             "2026-01-31T12:00:00+99:99", "2026-01-31T12:00:00+24:00", "2026-01-31T12:00:00-0060",
                             "0001-01-01T00:00:00+01:00", "9999-12-31T23:59:59-00:01", "0000-06-01T00:00:00Z"}) {
        const DecodingError error = decodingError([&] {
            // The text goes into the JSON unescaped, so a new case must hold no quote or
            // backslash. The temporary bytes live until the whole statement ends, long enough for
            // date().
            reader(QStringLiteral(R"({"at":"%1"})").arg(QLatin1String(text)).toUtf8().constData())
                .date(QStringLiteral("at"));
        });
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
        EXPECT_EQ(error.description(), QStringLiteral("not an ISO-8601 date: ") + QLatin1String(text));
        EXPECT_EQ(error.codingPath(), QStringLiteral("at"));
    }
    EXPECT_EQ(decodingError([] { reader(R"({"at":5})").date(QStringLiteral("at")); }).kind(),
              DecodingError::Kind::typeMismatch);
}

TEST(JsonReader, RequiredMembersMustBePresentNonNullAndOfTheirType)
{
    const JsonReader r = reader(R"({"text":"a","nothing":null,"number":1.5,"whole":3,"big":1e300,"flag":true})");
    EXPECT_EQ(r.string(QStringLiteral("text")), QStringLiteral("a"));
    EXPECT_EQ(r.integer(QStringLiteral("whole")), 3);
    EXPECT_DOUBLE_EQ(r.number(QStringLiteral("number")), 1.5);
    EXPECT_TRUE(r.boolean(QStringLiteral("flag")));

    EXPECT_EQ(decodingError([&] { r.string(QStringLiteral("missing")); }).kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(decodingError([&] { r.string(QStringLiteral("nothing")); }).kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(decodingError([&] { r.string(QStringLiteral("number")); }).kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingError([&] { r.integer(QStringLiteral("number")); }).kind(), DecodingError::Kind::typeMismatch);
    // 1e300 is a whole number but far beyond a 64-bit integer, so it has to be refused rather than
    // converted.
    EXPECT_EQ(decodingError([&] { r.integer(QStringLiteral("big")); }).kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingError([&] { r.boolean(QStringLiteral("text")); }).kind(), DecodingError::Kind::typeMismatch);
}

TEST(JsonReader, OptionalMembersReadAbsentButStillCheckTheirType)
{
    const JsonReader r = reader(R"({"nothing":null,"text":"a","number":2})");
    EXPECT_FALSE(r.optionalString(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(r.optionalString(QStringLiteral("nothing")).has_value());
    EXPECT_EQ(r.optionalString(QStringLiteral("text")), QStringLiteral("a"));
    EXPECT_EQ(decodingError([&] { r.optionalString(QStringLiteral("number")); }).kind(),
              DecodingError::Kind::typeMismatch);
}

TEST(JsonReader, OneBadElementFailsTheListAndNamesItsPath)
{
    const JsonReader r = reader(R"({"items":[{"id":"a"},{"id":"b"},{"id":3}]})");
    const auto decodeId = std::function<QString(const JsonReader &)>(
        [](const JsonReader &item) { return item.string(QStringLiteral("id")); });
    // The index in the path counts from zero, so the third element's numeric id gives items[2].id.
    // The two good elements before it are not returned.
    const DecodingError error = decodingError([&] { r.list<QString>(QStringLiteral("items"), decodeId); });
    EXPECT_EQ(error.codingPath(), QStringLiteral("items[2].id"));
    EXPECT_EQ(reader(R"({"items":[{"id":"a"}]})").list<QString>(QStringLiteral("items"), decodeId),
              QList<QString> {QStringLiteral("a")});
}

TEST(JsonReader, TopLevelMustBeAnObject)
{
    for (const char *body : {"", "[1]", "null", "<html>"}) {
        // The returned error is ignored: decodingError() itself fails the test if a body is
        // accepted.
        decodingError([&] { JsonReader::fromDocument(QByteArray(body)); });
    }
}

} // namespace
