/*
 * Checks how the account models turn into JSON and back, and which text a user shows as a name.
 * Decoding cases pass raw JSON through JsonReader into a fromJson, and a refusal counts when it
 * arrives as a DecodingError. Dates have two forms, ISO text for the service and seconds since
 * 2001 for the cache, and each form must refuse the other. The tests share constants and small
 * helpers but no changing state, so their order does not matter.
 */
#include "service/AuthModels.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The same instant that the JSON texts below spell as 2025-03-01T09:30:00Z, so decoded and built
// users can be compared.
const QDateTime kCreated(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);

// Leaves the avatar and the verification date absent, so a test adds just the members it is about.
User userNamed(std::optional<QString> name, const QString &email = QStringLiteral("ann@example.com"))
{
    return User {QStringLiteral("u1"), email, std::move(name), std::nullopt, std::nullopt, kCreated};
}

// Passes no DateCoding, so dates are read in the service's ISO form.
User decodeUser(const char *json)
{
    return User::fromJson(JsonReader::fromDocument(QByteArray(json)));
}

// Any other exception type passes through and fails the test, so a wrong error is not mistaken for
// strict decoding.
template<typename Decode> bool failsToDecode(Decode decode)
{
    try {
        decode();
    } catch (const DecodingError &) {
        return true;
    }
    return false;
}

TEST(User, DisplayName)
{
    struct Case
    {
        std::optional<QString> name;
        QString email;
        QString expected;
        const char *why;
    };
    // Blankness decides only whether the name is used: " \t " falls back to the email, while "
    // Ann  " keeps its spaces. The fallback is the text before the first at sign, so a@b@c gives
    // a, and @example.com gives an empty text. An at sign followed by the combining mark U+0301
    // forms one character with it and does not split the address.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("ann@example.com"), QStringLiteral("ann"), "no name"},
        {QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), QStringLiteral("Ann Lee"), "a name"},
        {QStringLiteral(""), QStringLiteral("ann@example.com"), QStringLiteral("ann"), "an empty name"},
        {QStringLiteral(" \t "), QStringLiteral("ann@example.com"), QStringLiteral("ann"), "spaces and tabs"},
        {QStringLiteral("\u00a0\u3000"), QStringLiteral("ann@example.com"), QStringLiteral("ann"), "wide spaces"},
        {QStringLiteral("  Ann  "), QStringLiteral("ann@example.com"), QStringLiteral("  Ann  "), "kept untrimmed"},
        {QStringLiteral("\n"), QStringLiteral("ann@example.com"), QStringLiteral("\n"), "a line break is a name"},
        {std::nullopt, QStringLiteral("ann"), QStringLiteral("ann"), "no at sign"},
        {std::nullopt, QStringLiteral("@example.com"), QString(), "an at sign first"},
        {std::nullopt, QStringLiteral("a@b@c"), QStringLiteral("a"), "two at signs"},
        {std::nullopt, QStringLiteral("a@\u0301b@c"), QStringLiteral("a@\u0301b"), "an at sign with a mark"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(userNamed(c.name, c.email).displayName(), c.expected) << c.why;
    }
}

TEST(User, DecodesTheServiceForm)
{
    // The unknown member must be skipped, and a fraction of a second is optional: .250Z becomes
    // 250 ms, while createdAt has none.
    const User user = decodeUser(R"({"id":"u1","email":"ann@example.com","name":"Ann","avatarUrl":"https://a/b.png",
        "verifiedAt":"2025-03-02T10:00:00.250Z","createdAt":"2025-03-01T09:30:00Z","unknown":[1]})");
    EXPECT_EQ(user.id, QStringLiteral("u1"));
    EXPECT_EQ(user.name, QStringLiteral("Ann"));
    EXPECT_EQ(user.avatarUrl, QStringLiteral("https://a/b.png"));
    EXPECT_EQ(user.verifiedAt, QDateTime(QDate(2025, 3, 2), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(user.createdAt, kCreated);
}

TEST(User, MissingOrNullOptionalsAreAbsent)
{
    // A missing key and an explicit null must both give an empty optional, not an error.
    for (const char *json : {R"({"id":"u1","email":"e@x","createdAt":"2025-03-01T09:30:00Z"})",
                             R"({"id":"u1","email":"e@x","name":null,"avatarUrl":null,"verifiedAt":null,
                                 "createdAt":"2025-03-01T09:30:00Z"})"}) {
        const User user = decodeUser(json);
        EXPECT_FALSE(user.name) << json;
        EXPECT_FALSE(user.avatarUrl) << json;
        EXPECT_FALSE(user.verifiedAt) << json;
        EXPECT_EQ(user.displayName(), QStringLiteral("e"));
    }
}

TEST(User, StrictDecoding)
{
    // Optional does not mean lenient: a name of the wrong type fails although a missing one is
    // fine. The last case puts a number where the service form needs text.
    for (const char *json : {
             R"({"id":"u1","email":"e@x"})",
             R"({"id":"u1","email":"e@x","createdAt":null})",
             R"({"id":"u1","createdAt":"2025-03-01T09:30:00Z"})",
             R"({"email":"e@x","createdAt":"2025-03-01T09:30:00Z"})",
             R"({"id":1,"email":"e@x","createdAt":"2025-03-01T09:30:00Z"})",
             R"({"id":"u1","email":"e@x","name":5,"createdAt":"2025-03-01T09:30:00Z"})",
             R"({"id":"u1","email":"e@x","createdAt":"yesterday"})",
             R"({"id":"u1","email":"e@x","createdAt":768216600})",
         }) {
        EXPECT_TRUE(failsToDecode([&] { decodeUser(json); })) << json;
    }
}

TEST(User, EncodesOnlyPresentMembers)
{
    const QJsonObject bare = userNamed(std::nullopt).toJson();
    // QJsonObject keeps its keys sorted, so this order does not depend on how toJson inserts them.
    // Absent members are left out instead of being written as null.
    EXPECT_EQ(bare.keys(), (QStringList {QStringLiteral("createdAt"), QStringLiteral("email"), QStringLiteral("id")}));
    EXPECT_EQ(bare.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-01T09:30:00.000Z"));

    User full = userNamed(QStringLiteral("Ann"));
    full.avatarUrl = QStringLiteral("https://a/b.png");
    full.verifiedAt = kCreated.addSecs(60);
    // Comparing the whole user after a round trip covers the optional members that the bare user
    // lacks.
    EXPECT_EQ(User::fromJson(JsonReader(full.toJson())), full);
}

TEST(User, TheCacheFormCountsSecondsSince2001)
{
    User user = userNamed(std::nullopt);
    // One and a half seconds after the start of 2001 gives 1.5, and the last second of 2000 gives
    // -1.0, so fractions and negative values must both survive.
    user.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
    user.verifiedAt = QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const QJsonObject cached = user.toJson(User::DateCoding::secondsSinceReferenceDate);
    EXPECT_EQ(cached.value(QStringLiteral("createdAt")), QJsonValue(1.5));
    EXPECT_EQ(cached.value(QStringLiteral("verifiedAt")), QJsonValue(-1.0));
    EXPECT_EQ(User::fromJson(JsonReader(cached), User::DateCoding::secondsSinceReferenceDate), user);

    // The service's form is not the cache's, and the other way round.
    EXPECT_TRUE(failsToDecode([&] { User::fromJson(JsonReader(cached)); }));
    EXPECT_TRUE(
        failsToDecode([&] { User::fromJson(JsonReader(user.toJson()), User::DateCoding::secondsSinceReferenceDate); }));
}

TEST(User, EqualityComparesEveryField)
{
    const User a = userNamed(QStringLiteral("Ann"));
    User b = a;
    EXPECT_EQ(a, b);
    b.avatarUrl = QStringLiteral("https://a/new.png");
    EXPECT_NE(a, b);
    b = a;
    // 09:30 UTC becomes 10:30 at one hour's offset. QDateTime compares instants, so the users stay
    // equal.
    b.createdAt = kCreated.toOffsetFromUtc(3600);
    EXPECT_EQ(a, b) << "the same instant in another zone";
    // The zone change kept the users equal, so the added verifiedAt is what must tell them apart
    // here.
    b.verifiedAt = kCreated;
    EXPECT_NE(a, b);
}

TEST(AuthModels, AuthResponseIsStrict)
{
    const QByteArray good = R"({"accessToken":"a","refreshToken":"r",
        "user":{"id":"u1","email":"e@x","createdAt":"2025-03-01T09:30:00Z"}})";
    const AuthResponse response = AuthResponse::fromJson(JsonReader::fromDocument(good));
    EXPECT_EQ(response.accessToken, QStringLiteral("a"));
    EXPECT_EQ(response.refreshToken, QStringLiteral("r"));
    EXPECT_EQ(response.user.email, QStringLiteral("e@x"));

    // The last two cases show that the nested user is held to its own rules: one without
    // createdAt, or a plain string, fails the whole response.
    for (const char *json : {
             R"({"refreshToken":"r","user":{"id":"u1","email":"e@x","createdAt":"2025-03-01T09:30:00Z"}})",
             R"({"accessToken":"a","user":{"id":"u1","email":"e@x","createdAt":"2025-03-01T09:30:00Z"}})",
             R"({"accessToken":"a","refreshToken":"r"})",
             R"({"accessToken":"a","refreshToken":"r","user":{"id":"u1","email":"e@x"}})",
             R"({"accessToken":"a","refreshToken":"r","user":"u1"})",
         }) {
        EXPECT_TRUE(failsToDecode([&] { AuthResponse::fromJson(JsonReader::fromDocument(json)); })) << json;
    }
}

TEST(AuthModels, TokenPairIsStrict)
{
    EXPECT_EQ(TokenPair::fromJson(JsonReader::fromDocument(R"({"accessToken":"a","refreshToken":"r","x":1})")),
              (TokenPair {QStringLiteral("a"), QStringLiteral("r")}));
    EXPECT_TRUE(failsToDecode([] { TokenPair::fromJson(JsonReader::fromDocument(R"({"accessToken":"a"})")); }));
    // For a required member, null is as bad as a missing key.
    EXPECT_TRUE(failsToDecode(
        [] { TokenPair::fromJson(JsonReader::fromDocument(R"({"accessToken":"a","refreshToken":null})")); }));
}

TEST(AuthModels, RequestBodiesWriteEveryMember)
{
    const auto compact = [](const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    // The email goes out with its spaces untouched, and a null QString password is written as an
    // empty string, not dropped.
    EXPECT_EQ(compact(LoginRequest {QStringLiteral(" a@b "), QString()}.toJson()),
              QByteArray(R"({"email":" a@b ","password":""})"));
    EXPECT_EQ(compact(RefreshRequest {QStringLiteral("r")}.toJson()), QByteArray(R"({"refreshToken":"r"})"));
    EXPECT_EQ(compact(RedeemHandoffRequest {QStringLiteral("t")}.toJson()), QByteArray(R"({"ticket":"t"})"));
}

} // namespace
