/*
 * Tests reading an access token, deciding when to refresh it, and describing a failed refresh. The
 * helpers build a token from a JSON payload by encoding it and setting it between two dots, so
 * each case needs to state only the claims it is about. The policy tests skip parsing and fill in
 * an AccessToken directly, with an expiry relative to a fixed time.
 */
#include "service/AccessToken.h"
#include "service/RefreshFailure.h"
#include "service/TokenRefreshPolicy.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Joins three parts with dots. The default header and signature are mere filler: tokens built with
// them parse, so parsing depends on the payload alone.
QString token(const QByteArray &payloadPart, const QByteArray &header = "h", const QByteArray &signature = "s")
{
    return QString::fromLatin1(header + '.' + payloadPart + '.' + signature);
}

QByteArray base64URL(const QByteArray &json)
{
    // Drops the trailing padding, as is usual for the parts of a JWT.
    return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<AccessToken> parsePayload(const QByteArray &json)
{
    return AccessToken::parse(token(base64URL(json)));
}

// This is 1700000000 seconds after the Unix epoch, the expiry used in the payloads below.
const QDateTime kNovember14(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC);

TEST(AccessToken, ReadsSubjectExpiryAndDefaults)
{
    const QString raw = token(base64URL(R"({"sub":"u1","exp":1700000000})"));
    const auto parsed = AccessToken::parse(raw);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->raw, raw);
    EXPECT_EQ(parsed->subject, QStringLiteral("u1"));
    // Email and version are absent from this payload and fall back to an empty text and 0.
    EXPECT_EQ(parsed->email, QString());
    EXPECT_EQ(parsed->tokenVersion, 0);
    EXPECT_EQ(parsed->expiresAt, kNovember14);
}

TEST(AccessToken, KeepsTheFractionOfTheExpiry)
{
    const auto parsed = parsePayload(R"({"sub":"u1","exp":1700000000.5})");
    ASSERT_TRUE(parsed);
    // The fraction .5 of a second must survive as 500 ms instead of being cut to whole seconds.
    EXPECT_EQ(kNovember14.msecsTo(parsed->expiresAt), 500);
}

TEST(AccessToken, EmailAndVersionOnlyOfTheirKind)
{
    struct Case
    {
        const char *payload;
        const char *email;
        qint64 version;
    };
    // A wrong kind of optional claim is replaced by its default and does not fail the parse. The
    // version must be a whole number that fits 64 bits: 2.5, 1e30 and the text "3" all give 0,
    // while −4 is kept.
    const Case cases[] = {
        {R"({"sub":"u1","exp":1,"email":"a@b.c","tv":3})", "a@b.c", 3},
        {R"({"sub":"u1","exp":1,"tv":2.5})", "", 0},
        {R"({"sub":"u1","exp":1,"tv":"3"})", "", 0},
        {R"({"sub":"u1","exp":1,"tv":-4})", "", -4},
        {R"({"sub":"u1","exp":1,"tv":1e30})", "", 0},
        {R"({"sub":"u1","exp":1,"email":42})", "", 0},
        {R"({"sub":"u1","exp":1,"email":null})", "", 0},
    };
    for (const Case &c : cases) {
        const auto parsed = parsePayload(c.payload);
        ASSERT_TRUE(parsed) << c.payload;
        EXPECT_EQ(parsed->email, QString::fromUtf8(c.email)) << c.payload;
        EXPECT_EQ(parsed->tokenVersion, c.version) << c.payload;
    }
}

TEST(AccessToken, TheTokenParsingTable)
{
    // The JSON has 29 bytes, which encode to 39 characters without padding.
    const QByteArray good = base64URL(R"({"sub":"u1","exp":1700000000})");
    struct Case
    {
        QString raw;
        bool parses;
        const char *why;
    };
    // Subject and expiry are required and must be of the right kind, unlike the email and the
    // version. There must be exactly three parts, of which only the middle one may not be empty.
    // The asterisk and the equals sign replace a character, so the length stays at 39 and only the
    // character itself can cause the refusal.
    const Case cases[] = {
        {token(good), true, "three parts"},
        {token(good) + QLatin1Char('.'), false, "four parts (a trailing dot)"},
        {QString::fromLatin1("h." + good), false, "two parts"},
        {QString::fromLatin1(good), false, "one part"},
        {token(good, "", ""), true, "empty first and third parts"},
        {token(""), false, "empty payload"},
        {token(base64URL(R"([{"sub":"u1","exp":1}])")), false, "an array"},
        {token(base64URL(R"({"sub":"u1","exp":1,})")), false, "a trailing comma"},
        {token(base64URL(R"("text")")), false, "a text"},
        {token(base64URL("not json")), false, "not JSON"},
        {token(base64URL(R"({"sub":7,"exp":1})")), false, "a numeric subject"},
        {token(base64URL(R"({"exp":1})")), false, "no subject"},
        {token(base64URL(R"({"sub":"u1"})")), false, "no expiry"},
        {token(base64URL(R"({"sub":"u1","exp":"1700000000"})")), false, "the expiry as a text"},
        {token(base64URL(R"({"sub":"u1","exp":null})")), false, "a null expiry"},
        {token(good.left(8) + ' ' + good.mid(8)), false, "white space inside"},
        {token(good + '\n'), false, "a line break after"},
        {token(good.left(8) + '*' + good.mid(9)), false, "a character outside the alphabet"},
        {token(good.left(8) + '=' + good.mid(9)), false, "a misplaced padding character"},
        {token("eyJzdWIiOiJ1MSIsImV4cCI6MTcwMDAwMDAwMH0A"), false, "trailing garbage"},
        {token(good + "AA"), false, "a length that leaves a remainder of 1"},
    };
    // Guards the last case: 39 + 2 = 41 leaves 1 when divided by 4, and a lone character carries 6
    // bits, too few for a byte. A changed payload could otherwise turn the case into something
    // else.
    ASSERT_EQ((good.size() + 2) % 4, 1);
    for (const Case &c : cases) {
        EXPECT_EQ(AccessToken::parse(c.raw).has_value(), c.parses) << c.why;
    }
}

TEST(AccessToken, AcceptsBase64URLAndStandardBase64)
{
    // The low six bits of ? and > are 63 and 62, the two values that the alphabets write
    // differently: / and + in the standard one, _ and - in the URL one.
    for (const QByteArray &note : {QByteArray("?>"), QByteArray("a?>~")}) {
        const QByteArray json = R"({"sub":"u1","exp":1700000000,"note":")" + note + R"("})";
        const QByteArray standard = json.toBase64();
        const QByteArray url = base64URL(json);
        // Without these characters the two encodings would not differ in the way the test is
        // about, so it stops instead of passing for no reason.
        ASSERT_TRUE(standard.contains('=') && (standard.contains('+') || standard.contains('/')))
            << standard.constData();
        ASSERT_TRUE(url.contains('-') || url.contains('_')) << url.constData();
        const auto fromStandard = AccessToken::parse(token(standard));
        const auto fromURL = AccessToken::parse(token(url));
        ASSERT_TRUE(fromStandard) << standard.constData();
        ASSERT_TRUE(fromURL) << url.constData();
        EXPECT_EQ(fromStandard->subject, fromURL->subject);
        EXPECT_EQ(fromStandard->expiresAt, fromURL->expiresAt);
    }
}

TEST(AccessToken, EqualityComparesEveryField)
{
    const auto a = parsePayload(R"({"sub":"u1","exp":1,"tv":1})");
    const auto b = parsePayload(R"({"sub":"u1","exp":1,"tv":1})");
    const auto c = parsePayload(R"({"sub":"u1","exp":1,"tv":2})");
    // Dereferencing an empty optional is undefined, so all three must have parsed.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
}

TEST(TokenRefreshPolicy, RefreshesInsideTheLastTenSeconds)
{
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    // Builds a token that expires the given time after now; a negative value means it has already
    // expired.
    const auto expiringIn = [&](qint64 milliseconds) {
        AccessToken token {QStringLiteral("raw"), QStringLiteral("u1"), {}, 0, now.addMSecs(milliseconds)};
        return std::optional(token);
    };
    TokenRefreshPolicy policy;
    // Having no token at all calls for a refresh, whatever the time.
    EXPECT_TRUE(policy.refreshesBeforeUse(std::nullopt, now));
    EXPECT_TRUE(policy.refreshesBeforeUse(expiringIn(9'900), now));
    EXPECT_TRUE(policy.refreshesBeforeUse(expiringIn(9'999), now));
    // The limit is exclusive: with exactly 10 s left the token is still used, with 9.999 s it is
    // refreshed.
    EXPECT_FALSE(policy.refreshesBeforeUse(expiringIn(10'000), now));
    EXPECT_FALSE(policy.refreshesBeforeUse(expiringIn(3'600'000), now));
    EXPECT_TRUE(policy.refreshesBeforeUse(expiringIn(-1'000), now));

    // With this set, only a missing token leads to a refresh. Even one that expired a second ago
    // is used as it is.
    policy.proactiveRefreshDisabled = true;
    EXPECT_TRUE(policy.refreshesBeforeUse(std::nullopt, now));
    EXPECT_FALSE(policy.refreshesBeforeUse(expiringIn(9'900), now));
    EXPECT_FALSE(policy.refreshesBeforeUse(expiringIn(-1'000), now));
    EXPECT_NE(policy, TokenRefreshPolicy());
}

TEST(RefreshFailure, EqualityAndText)
{
    // The status is part of the value, so two rejections are equal only if their statuses match.
    EXPECT_NE(RefreshFailure::rejected(401), RefreshFailure::rejected(403));
    EXPECT_EQ(RefreshFailure::rejected(401), RefreshFailure::rejected(401));
    EXPECT_EQ(RefreshFailure::transient(), RefreshFailure::transient());
    EXPECT_NE(RefreshFailure::transient(), RefreshFailure::noRefreshToken());
    // The temporary lives until the end of this statement, so the text from what() has to be
    // compared within it.
    EXPECT_STREQ(RefreshFailure::rejected(401).what(), "rejected(status: 401)");
    EXPECT_STREQ(RefreshFailure::noRefreshToken().what(), "noRefreshToken");
    EXPECT_STREQ(RefreshFailure::transient().what(), "transient");
}

} // namespace
