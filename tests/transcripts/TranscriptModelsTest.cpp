/*
 * Checks how transcripts and their details are read from JSON, and that a transcript survives
 * being written and read again. Most tests walk a table that pairs a piece of JSON with the value
 * it must give, or with nothing where decoding must fail. The helpers set each piece into an
 * otherwise valid document, so a failure comes from the member under test. decode() lets the error
 * out, while decodingError() turns it into a value that can be examined.
 */
#include "support/TestDates.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDetail.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A DecodingError passes through, so a case that should decode but does not fails its test by the
// exception.
template<typename T> T decode(const QByteArray &json)
{
    return T::fromJson(JsonReader::fromDocument(json));
}

// Nothing returned means the JSON decoded. The error is returned as a copy, because the caught
// object ends with the handler; an exception of another type is not caught and fails the test.
template<typename T> std::optional<DecodingError> decodingError(const QByteArray &json)
{
    try {
        decode<T>(json);
    } catch (const DecodingError &error) {
        return error;
    }
    return std::nullopt;
}

// A list entry with its members filled in from %1 onwards, so a case can add,
// replace or (by leaving the base out) drop members.
QByteArray entry(const char *members)
{
    // The base ends in a comma, so the members given must be at least one and must not start with
    // a comma.
    return QByteArray(R"({"id":"t1","workspaceId":"w1","roomName":"Lab","startedAt":"2024-05-06T09:30:00Z",)") + members
        + '}';
}

// The remaining members of a valid entry, for a test that has to write startedAt itself.
const char *const kEntryRest = R"("status":"COMPLETED","participants":[],"downloadable":true,"hasSummary":false)";

// The base leaves out summaryStatus and segments, which the detail requires, so a caller gives
// both unless it tests that one is missing.
QByteArray detailWith(const QByteArray &members)
{
    return R"({"id":"t1","roomName":"Lab","startedAt":"2024-05-06T09:30:00Z","participants":[],)"
           R"("downloadable":true,)"
        + members + '}';
}

// The text goes between the brackets as it is: it may be several segments separated by commas.
QByteArray segmentsDetail(const QByteArray &segment)
{
    return detailWith(R"("summaryStatus":"READY","segments":[)" + segment + "]");
}

// The members named "extra" and "unknown" must be ignored, and the fraction .250 must arrive as
// 250 milliseconds.
TEST(TranscriptModel, DecodesEveryMemberAndEncodesBack)
{
    const auto transcript = decode<Transcript>(
        entry(R"("status":"IN_PROGRESS","endedAt":"2024-05-06T10:00:00.250Z","downloadable":false,"hasSummary":true,)"
              R"("participants":[{"userId":"u1","name":"Ana"},{"name":"Ben","extra":1}],"unknown":[1,2])"));
    // The values are given by position, so a change in the order of the struct's members must be
    // followed here. The two flags at the end differ, so that swapping them would show.
    const Transcript expected {
        "t1",
        "w1",
        "Lab",
        Transcript::Status::inProgress,
        utc(2024, 5, 6, 9, 30),
        utc(2024, 5, 6, 10).addMSecs(250),
        {{QStringLiteral("u1"), "Ana"}, {std::nullopt, "Ben"}},
        false,
        true,
    };
    EXPECT_EQ(transcript, expected);
    EXPECT_EQ(Transcript::fromJson(JsonReader(transcript.toJson())), transcript);
    // An optional without a value is left out when written, not written as null; the same is
    // checked for endedAt below.
    EXPECT_FALSE(expected.participants[1].toJson().contains("userId"));

    Transcript withoutEnd = expected;
    withoutEnd.endedAt.reset();
    EXPECT_FALSE(withoutEnd.toJson().contains("endedAt"));
    // Shows that comparison takes in the last member; if it did not, the equality checks above
    // could pass with a wrong flag.
    Transcript otherFlag = expected;
    otherFlag.hasSummary = false;
    EXPECT_NE(otherFlag, expected);
}

TEST(TranscriptModel, StatusTextsAreExactAndAnEndIsOptional)
{
    struct Case
    {
        const char *members;
        std::optional<Transcript::Status> status; // none: the entry fails
    };
    // Each failing case breaks one member of a good entry: four bad statuses (wrong case, unknown
    // text, number, null), then a missing flag, a participant without a name, an object in place
    // of a list, a text in place of a flag, and an end that is a number or not an ISO date.
    const Case cases[] = {
        {R"("status":"IN_PROGRESS","participants":[],"downloadable":true,"hasSummary":false)",
         Transcript::Status::inProgress},
        {R"("status":"COMPLETED","participants":[],"downloadable":true,"hasSummary":false)",
         Transcript::Status::completed},
        {R"("status":"FAILED","participants":[],"downloadable":true,"hasSummary":false,"endedAt":null)",
         Transcript::Status::failed},
        {R"("status":"completed","participants":[],"downloadable":true,"hasSummary":false)", std::nullopt},
        {R"("status":"DONE","participants":[],"downloadable":true,"hasSummary":false)", std::nullopt},
        {R"("status":1,"participants":[],"downloadable":true,"hasSummary":false)", std::nullopt},
        {R"("status":null,"participants":[],"downloadable":true,"hasSummary":false)", std::nullopt},
        {R"("status":"COMPLETED","participants":[],"downloadable":true)", std::nullopt},
        {R"("status":"COMPLETED","participants":[{"userId":"u1"}],"downloadable":true,"hasSummary":false)",
         std::nullopt},
        {R"("status":"COMPLETED","participants":{},"downloadable":true,"hasSummary":false)", std::nullopt},
        {R"("status":"COMPLETED","participants":[],"downloadable":"yes","hasSummary":false)", std::nullopt},
        {R"("status":"COMPLETED","participants":[],"downloadable":true,"hasSummary":false,"endedAt":1714987800)",
         std::nullopt},
        {R"("status":"COMPLETED","participants":[],"downloadable":true,"hasSummary":false,"endedAt":"6 May 2024")",
         std::nullopt},
    };
    for (const Case &c : cases) {
        // The cases share the same assertions, so the trace tells which one failed.
        SCOPED_TRACE(c.members);
        if (c.status) {
            const auto transcript = decode<Transcript>(entry(c.members));
            EXPECT_EQ(transcript.status, *c.status);
            // The end is absent in two of the good cases and null in the third; both must read as
            // no end.
            EXPECT_FALSE(transcript.endedAt);
        } else {
            EXPECT_TRUE(decodingError<Transcript>(entry(c.members)));
        }
    }
    // The error names the member at fault, here directly in the top object.
    EXPECT_EQ(decodingError<Transcript>(entry(R"("status":"completed","participants":[],"downloadable":true,)"
                                              R"("hasSummary":false)"))
                  ->codingPath(),
              QStringLiteral("status"));
}

TEST(TranscriptModel, DatesWithAndWithoutFractionsNameTheSameInstant)
{
    // entry() fixes startedAt, so both documents are written out in full; they differ only in the
    // ".000".
    const auto plain = decode<Transcript>(
        QByteArray(R"({"id":"t1","workspaceId":"w1","roomName":"Lab","startedAt":"2024-05-06T09:30:00Z",)") + kEntryRest
        + '}');
    const auto fractional = decode<Transcript>(
        QByteArray(R"({"id":"t1","workspaceId":"w1","roomName":"Lab","startedAt":"2024-05-06T09:30:00.000Z",)")
        + kEntryRest + '}');
    EXPECT_EQ(plain.startedAt, fractional.startedAt);
    // Comparing with a known instant rules out that both texts were misread in the same way.
    EXPECT_EQ(plain.startedAt, utc(2024, 5, 6, 9, 30));
}

// An unknown text, such as "QUEUED" or "ready" in lower case, reads as pending. A value that is
// not a text, or a missing member, fails the detail. The status of a Transcript is stricter: there
// an unknown text fails too.
TEST(TranscriptDetailModel, SummaryStatusIsLenientOnlyAboutItsText)
{
    struct Case
    {
        const char *member;
        std::optional<TranscriptDetail::SummaryStatus> status; // none: the detail fails
    };
    const Case cases[] = {
        {R"("summaryStatus":"PENDING")", TranscriptDetail::SummaryStatus::pending},
        {R"("summaryStatus":"READY")", TranscriptDetail::SummaryStatus::ready},
        {R"("summaryStatus":"FAILED")", TranscriptDetail::SummaryStatus::failed},
        {R"("summaryStatus":"DISABLED")", TranscriptDetail::SummaryStatus::disabled},
        {R"("summaryStatus":"QUEUED")", TranscriptDetail::SummaryStatus::pending},
        {R"("summaryStatus":"ready")", TranscriptDetail::SummaryStatus::pending},
        {R"("summaryStatus":"")", TranscriptDetail::SummaryStatus::pending},
        {R"("summaryStatus":null)", std::nullopt},
        {R"("summaryStatus":3)", std::nullopt},
        {R"("summaryStatus":true)", std::nullopt},
        {R"("summaryStatus":{})", std::nullopt},
        {R"("summaryStatusTypo":"READY")", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        const QByteArray json = detailWith(QByteArray(c.member) + R"(,"segments":[])");
        if (c.status) {
            EXPECT_EQ(decode<TranscriptDetail>(json).summaryStatus, *c.status);
        } else {
            EXPECT_TRUE(decodingError<TranscriptDetail>(json));
        }
    }
}

// At the top of a summary a missing or null member takes its default. Inside the lists the rule is
// strict: a topic needs its heading and its points, an action item its text.
TEST(TranscriptDetailModel, SummaryMembersTakeDefaultsButWrongTypesFail)
{
    using Summary = TranscriptDetail::Summary;
    struct Case
    {
        const char *summary;
        // Two layers tell three outcomes apart: the outer one empty means decoding fails, as for
        // []; only the inner one empty means a detail without a summary, as for null; and {} gives
        // a summary that is present with every default.
        std::optional<std::optional<Summary>> expected; // none: the detail fails
    };
    // The three owners differ on purpose: a name, none (null in the JSON), and an empty text,
    // which must stay a value and not turn into none.
    const Summary full {
        "Weekly sync",
        "Plans",
        {{"Launch", {"Date set", "Docs due"}}, {"Empty", {}}},
        {"Ship"},
        {{QStringLiteral("Ana"), "Write notes"}, {std::nullopt, "Book room"}, {QStringLiteral(""), "Tidy"}},
    };
    const Case cases[] = {
        {R"(null)", std::optional<Summary>()},
        {R"({})", Summary {}},
        {R"({"title":null,"overview":null,"topics":null,"decisions":null,"actionItems":null})", Summary {}},
        {R"({"title":"Weekly sync","overview":"Plans","topics":[{"heading":"Launch","points":["Date set","Docs due"]},)"
         R"({"heading":"Empty","points":[]}],"decisions":["Ship"],"actionItems":[{"owner":"Ana","text":"Write notes"},)"
         R"({"text":"Book room","owner":null},{"owner":"","text":"Tidy"}],"mood":"good"})",
         full},
        {R"({"title":5})", std::nullopt},
        {R"({"decisions":"Ship"})", std::nullopt},
        {R"({"decisions":["Ship",7]})", std::nullopt},
        {R"({"topics":[{"heading":"Launch"}]})", std::nullopt},
        {R"({"topics":[{"points":[]}]})", std::nullopt},
        {R"({"actionItems":[{"owner":"Ana"}]})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary);
        const QByteArray json
            = detailWith(R"("summaryStatus":"READY","segments":[],"summary":)" + QByteArray(c.summary));
        if (c.expected) {
            EXPECT_EQ(decode<TranscriptDetail>(json).summary, *c.expected);
        } else {
            EXPECT_TRUE(decodingError<TranscriptDetail>(json));
        }
    }
    // A summary that is left out reads the same as one that is null.
    EXPECT_FALSE(decode<TranscriptDetail>(detailWith(R"("summaryStatus":"READY","segments":[])")).summary);
}

// Times are whole milliseconds: a number that names a whole number is read
// as one, whatever its spelling; a fraction fails the whole detail.
TEST(TranscriptDetailModel, SegmentsDecodeStrictlyAndOneBadSegmentFailsTheDetail)
{
    using Segment = TranscriptDetail::Segment;
    using Kind = TranscriptDetail::SegmentKind;
    struct Case
    {
        const char *segment;
        std::optional<Segment> expected; // none: the detail fails
    };
    // 1.0 reads as 1 and 1e3 as 1000, while 1.5 fails, and so does 1e300, which is whole but far
    // too large for an integer. Neither sign nor order is checked: an end of -5 after a start of
    // 1000 is kept. A kind may be absent or null, but an unknown text fails, unlike a summary
    // status.
    const Case cases[] = {
        {R"({"speakerName":"Ana","startMs":1200,"endMs":4000,"text":"Hi","kind":"SPEECH"})",
         Segment {"Ana", 1200, 4000, "Hi", Kind::speech}},
        {R"({"speakerName":"Ana","startMs":1200,"text":"Hi","kind":"CHAT"})",
         Segment {"Ana", 1200, std::nullopt, "Hi", Kind::chat}},
        {R"({"speakerName":"Ana","startMs":1200,"endMs":null,"text":"Hi","kind":null})",
         Segment {"Ana", 1200, std::nullopt, "Hi", std::nullopt}},
        {R"({"speakerName":"Ana","startMs":1.0,"text":"Hi"})", Segment {"Ana", 1, std::nullopt, "Hi", std::nullopt}},
        {R"({"speakerName":"Ana","startMs":1e3,"endMs":-5,"text":"Hi"})",
         Segment {"Ana", 1000, -5, "Hi", std::nullopt}},
        {R"({"speakerName":"Ana","startMs":1.5,"text":"Hi"})", std::nullopt},
        {R"({"speakerName":"Ana","startMs":0,"endMs":2.5,"text":"Hi"})", std::nullopt},
        {R"({"speakerName":"Ana","startMs":"1200","text":"Hi"})", std::nullopt},
        {R"({"speakerName":"Ana","startMs":1e300,"text":"Hi"})", std::nullopt},
        {R"({"speakerName":"Ana","text":"Hi"})", std::nullopt},
        {R"({"startMs":0,"text":"Hi"})", std::nullopt},
        {R"({"speakerName":"Ana","startMs":0})", std::nullopt},
        {R"({"speakerName":"Ana","startMs":0,"text":"Hi","kind":"chat"})", std::nullopt},
        {R"({"speakerName":"Ana","startMs":0,"text":"Hi","kind":"VIDEO"})", std::nullopt},
    };
    // A valid segment goes first, so the one under test has index 1 and an error that always named
    // the first segment would be noticed.
    const char *const good = R"({"speakerName":"Ben","startMs":0,"text":"Yes"})";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.segment);
        const QByteArray json = segmentsDetail(QByteArray(good) + ',' + c.segment);
        if (c.expected) {
            const auto detail = decode<TranscriptDetail>(json);
            // ASSERT ends the test here, before an index past the end is used.
            ASSERT_EQ(detail.segments.size(), 2);
            EXPECT_EQ(detail.segments[1], *c.expected);
        } else {
            const auto error = decodingError<TranscriptDetail>(json);
            ASSERT_TRUE(error);
            // Only the start of the path is compared, as the broken member differs from case to
            // case.
            EXPECT_TRUE(error->codingPath().startsWith(QStringLiteral("segments[1]")))
                << error->codingPath().toStdString();
        }
    }
}

TEST(TranscriptDetailModel, KeepsTheAnswersOrderAndItsOptionalMembers)
{
    // The base already has an empty participants list, so this document names that member twice;
    // Qt's parser keeps the last one. The segments start at 9 and then 1, so sorting them by time
    // would put "A" first and fail the check below.
    const auto detail = decode<TranscriptDetail>(
        detailWith(R"("summaryStatus":"FAILED","summaryError":"Too short","endedAt":"2024-05-06T10:00:00Z",)"
                   R"("participants":[{"name":"Ana"}],"segments":[{"speakerName":"B","startMs":9,"text":"2"},)"
                   R"({"speakerName":"A","startMs":1,"text":"1"}])"));
    EXPECT_EQ(detail.summaryError, QStringLiteral("Too short"));
    EXPECT_EQ(detail.endedAt, utc(2024, 5, 6, 10));
    ASSERT_EQ(detail.segments.size(), 2);
    EXPECT_EQ(detail.segments[0].speakerName, QStringLiteral("B"));
    EXPECT_EQ(detail.participants, (QList<Transcript::Participant> {{std::nullopt, "Ana"}}));
    // The segments are required: a detail without them fails, as does one with an object in their
    // place.
    EXPECT_TRUE(decodingError<TranscriptDetail>(detailWith(R"("summaryStatus":"READY")")));
    EXPECT_TRUE(decodingError<TranscriptDetail>(detailWith(R"("summaryStatus":"READY","segments":{})")));
}

} // namespace
