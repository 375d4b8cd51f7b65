/*
 * Tests APIError on its own, without a network. A parameterised suite feeds raw answer bodies to
 * decode and checks the status, message, field errors and code that come out. The plain tests
 * cover how a refusal code is chosen, how transport failures are worded and what equality takes
 * into account.
 */
#include "service/ServicePrinters.h"

#include <gtest/gtest.h>

namespace {

// One answer body and the error it must decode to.
struct DecodeCase
{
    // Also becomes the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    int status;
    const char *body;
    const char *message;
    QMap<QString, QStringList> fieldErrors;
    // Empty when the body has no code or one that is not a text.
    std::optional<QString> code;
};

// Has no members of its own; TEST_P needs the type to tie the test to its parameters.
class ErrorAnswer : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ErrorAnswer, DecodesMessageFieldErrorsAndCode)
{
    const DecodeCase &c = GetParam();
    // The conversion reads up to the terminating zero, so the empty text becomes an empty body.
    const APIError error = APIError::decode(c.status, QByteArray(c.body));
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    EXPECT_EQ(error.fieldErrors(), c.fieldErrors);
    EXPECT_EQ(error.code(), c.code);
}

// A field with an empty list stays in the map as a key without messages; it is not dropped.
const QMap<QString, QStringList> kNameErrors {
    {QStringLiteral("name"), {QStringLiteral("is taken"), QStringLiteral("is short")}}, {QStringLiteral("slug"), {}}};

// The message is looked for in order. A text under message wins, even an empty one. A list there
// is joined with a comma and a space, but only if it is not empty and holds texts only: ["a",1] is
// passed over as a whole. Next comes error, and last a sentence with the status number. Field
// errors are all or nothing, so one field whose value is not a list voids the others as well. A
// body that is not a JSON object, such as a list, null or HTML, leaves only the status sentence.
INSTANTIATE_TEST_SUITE_P(
    APIError, ErrorAnswer,
    ::testing::Values(
        DecodeCase {"MessageAndCode",
                    409,
                    R"({"message":"Room is locked","code":"roomLocked"})",
                    "Room is locked",
                    {},
                    QStringLiteral("roomLocked")},
        DecodeCase {"MessageListJoined", 400, R"({"message":["a","b"]})", "a, b", {}, std::nullopt},
        DecodeCase {"EmptyMessageListFallsToError",
                    400,
                    R"({"message":[],"error":"Bad Request"})",
                    "Bad Request",
                    {},
                    std::nullopt},
        DecodeCase {"EmptyMessageListWithoutError",
                    400,
                    R"({"message":[]})",
                    "Request failed with status 400",
                    {},
                    std::nullopt},
        DecodeCase {
            "MessageWinsOverError", 500, R"({"error":"Server Error","message":"Oops"})", "Oops", {}, std::nullopt},
        DecodeCase {"NumericMessageFallsToError",
                    500,
                    R"({"message":5,"error":"Server Error"})",
                    "Server Error",
                    {},
                    std::nullopt},
        DecodeCase {"ListWithNumberFallsToError", 500, R"({"message":["a",1],"error":"E"})", "E", {}, std::nullopt},
        DecodeCase {"EmptyMessageKept", 418, R"({"message":""})", "", {}, std::nullopt},
        DecodeCase {"FieldErrorsOnly", 422, R"({"errors":{"name":["is taken","is short"],"slug":[]}})",
                    "Request failed with status 422", kNameErrors, std::nullopt},
        DecodeCase {"OneFieldNotAListVoidsAll",
                    422,
                    R"({"errors":{"name":["is taken"],"slug":"bad"}})",
                    "Request failed with status 422",
                    {},
                    std::nullopt},
        DecodeCase {"NumericCodeIgnored", 409, R"({"message":"m","code":7})", "m", {}, std::nullopt},
        DecodeCase {"EmptyBody", 502, "", "Request failed with status 502", {}, std::nullopt},
        DecodeCase {"HtmlBody", 503, "<html>down</html>", "Request failed with status 503", {}, std::nullopt},
        DecodeCase {"JsonList", 400, R"(["message"])", "Request failed with status 400", {}, std::nullopt},
        DecodeCase {"JsonNull", 404, "null", "Request failed with status 404", {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(APIError, RefusalCodeTakesTheCodeThenTheMessage)
{
    struct Case
    {
        std::optional<QString> code;
        QString message;
        // Empty when neither the code nor the message is a known refusal.
        std::optional<QString> refusal;
    };
    // An unknown code does not end the search: somethingElse gives way to the message roomLocked.
    // When both are known, as with roomEmpty and roomLocked, the code wins. Matching is
    // case-sensitive, so RoomLocked is not recognised.
    const Case cases[] = {
        {QStringLiteral("roomLocked"), QStringLiteral("Room is locked"), QStringLiteral("roomLocked")},
        {QStringLiteral("somethingElse"), QStringLiteral("roomLocked"), QStringLiteral("roomLocked")},
        {QStringLiteral("roomEmpty"), QStringLiteral("roomLocked"), QStringLiteral("roomEmpty")},
        {std::nullopt, QStringLiteral("signInRequired"), QStringLiteral("signInRequired")},
        {QStringLiteral("RoomLocked"), QStringLiteral("Room is locked"), std::nullopt},
        {std::nullopt, QStringLiteral("Nope"), std::nullopt},
    };
    for (const Case &c : cases) {
        // The status is the same for each case, so only the code and the message make the
        // difference.
        EXPECT_EQ(APIError(409, c.message, {}, c.code).refusalCode(), c.refusal) << c.message.toStdString();
    }
}

TEST(APIError, TransportMessagesNameTheBaseAndTheReason)
{
    // The trailing slash shows that the address is quoted as given, not normalised.
    const QUrl base(QStringLiteral("https://api.example.com/v1/"));
    // For a named failure the detail text is dropped in favour of a fixed reason.
    EXPECT_EQ(APIError::transport(TransportFailure::timedOut, QStringLiteral("ignored"), base).message(),
              QStringLiteral("Could not reach https://api.example.com/v1/: the request timed out."));
    EXPECT_EQ(APIError::transport(TransportFailure::unreachable, {}, base).message(),
              QStringLiteral("Could not reach https://api.example.com/v1/: nothing is listening there."));
    EXPECT_EQ(APIError::transport(TransportFailure::offline, {}, base).message(),
              QStringLiteral("Could not reach https://api.example.com/v1/: no network connection."));
    EXPECT_EQ(APIError::transport(TransportFailure::insecure, {}, base).message(),
              QStringLiteral("Could not reach https://api.example.com/v1/: the connection was refused as insecure."));
    // Only this kind shows the detail, and the full stop is added to it.
    EXPECT_EQ(APIError::transport(TransportFailure::other, QStringLiteral("Socket error"), base).message(),
              QStringLiteral("Could not reach https://api.example.com/v1/: Socket error."));
    // Without a failure kind there is no reason, so the sentence ends right after the address,
    // with no colon.
    const APIError plain = APIError::transport(QUrl(QStringLiteral("https://api.example.com")));
    EXPECT_EQ(plain.message(), QStringLiteral("Could not reach https://api.example.com."));
    // Zero marks that no HTTP status belongs to the error.
    EXPECT_EQ(plain.status(), 0);
    EXPECT_TRUE(plain.fieldErrors().isEmpty());
    EXPECT_FALSE(plain.code().has_value());
}

TEST(APIError, EqualityComparesEveryField)
{
    // Each unequal partner below differs from this one in a single respect: a field message, the
    // code, then the status.
    const APIError base(422, QStringLiteral("m"), {{QStringLiteral("a"), {QStringLiteral("x")}}});
    EXPECT_EQ(base, APIError(422, QStringLiteral("m"), {{QStringLiteral("a"), {QStringLiteral("x")}}}));
    EXPECT_NE(base, APIError(422, QStringLiteral("m"), {{QStringLiteral("a"), {QStringLiteral("y")}}}));
    EXPECT_NE(base,
              APIError(422, QStringLiteral("m"), {{QStringLiteral("a"), {QStringLiteral("x")}}}, QStringLiteral("c")));
    EXPECT_NE(base, APIError(400, QStringLiteral("m"), {{QStringLiteral("a"), {QStringLiteral("x")}}}));
}

} // namespace
