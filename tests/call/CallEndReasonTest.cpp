/*
 * Pins down how a refusal or a media failure turns into the reason a call ended, and what that
 * reason tells the user. Service refusals go through the constructor with a code and a text, media
 * disconnect causes through ofMediaRefusal, and whole media errors through ofMediaFailure. The
 * remaining tests cover the way back to the user: a reason gives a key, the key is looked up in a
 * Localization, and a server's own text is passed on as it is. No call is run; the tests work on
 * plain values.
 */
#include "call/CallEndReason.h"
#include "call/CallFixture.h"
#include "foundation/Localization.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/mediaroom/MediaRoomError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Kind = CallEndReason::Kind;

// One refusal and the reason it must give. An absent code means the service named none, and a bare
// Kind can stand as the expected reason because it converts implicitly.
struct RefusalCase
{
    std::optional<QString> code;
    CallEndReason expected;
};

class RefusalMapping : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(RefusalMapping, GivesItsReason)
{
    const RefusalCase &refusal = GetParam();
    // Each case carries the same text, so the comparison also shows when the text is dropped: a
    // recognised code yields a plain kind, anything else keeps the server's words.
    EXPECT_EQ(CallEndReason(refusal.code, QStringLiteral("The service says no")), refusal.expected);
}

// Codes match by exact spelling and case: "roomLocked" is recognised, while "RoomLocked" falls
// through to the server's text, just like a code without a kind of its own or no code at all.
INSTANTIATE_TEST_SUITE_P(
    Codes, RefusalMapping,
    ::testing::Values(RefusalCase {QStringLiteral("roomLocked"), Kind::roomLocked},
                      RefusalCase {QStringLiteral("roomEmpty"), Kind::roomEmpty},
                      RefusalCase {QStringLiteral("notInRoom"), Kind::notInRoom},
                      RefusalCase {QStringLiteral("roomNotLocked"), Kind::roomNotLocked},
                      RefusalCase {QStringLiteral("RoomLocked"),
                                   CallEndReason::serverMessage(QStringLiteral("The service says no"))},
                      RefusalCase {QStringLiteral("cannotRemoveCreator"),
                                   CallEndReason::serverMessage(QStringLiteral("The service says no"))},
                      RefusalCase {std::nullopt, CallEndReason::serverMessage(QStringLiteral("The service says no"))}));

TEST(CallEndReason, AMediaServersRefusalGivesTheReasonTheUserCanActOn)
{
    // A failed join, a lost connection and a missing cause all come down to couldNotJoin, while
    // the other causes keep a reason of their own.
    const std::pair<std::optional<MediaDisconnectCause>, CallEndReason> cases[] = {
        {MediaDisconnectCause::notPermitted, Kind::notPermitted},
        {MediaDisconnectCause::roomDeleted, Kind::roomClosed},
        {MediaDisconnectCause::serverBusy, Kind::serverBusy},
        {MediaDisconnectCause::duplicateIdentity, Kind::joinedElsewhere},
        {MediaDisconnectCause::joinFailure, Kind::couldNotJoin},
        {MediaDisconnectCause::connectionLost, Kind::couldNotJoin},
        {std::nullopt, Kind::couldNotJoin},
    };
    for (const auto &[cause, reason] : cases) {
        EXPECT_EQ(CallEndReason::ofMediaRefusal(cause), reason) << reason.description().toStdString();
    }
    EXPECT_EQ(CallEndReason(Kind::serverBusy).message(Localization(AppLanguage::en)),
              QStringLiteral("The call server is busy right now. Try again in a moment."));
}

TEST(CallEndReason, ANetworkThatLetsNoMediaThroughSaysSoRatherThanBlamingTheConnection)
{
    using ErrorKind = MediaRoomError::Kind;
    // The first two errors share the cause connectionLost and differ only in their kind, so
    // blocked has to be decided by the kind before the cause is considered. The refused error goes
    // by its cause, and the signalling error has none to go by.
    const std::pair<MediaRoomError, CallEndReason> cases[] = {
        {MediaRoomError(ErrorKind::blocked, "no way for media", MediaDisconnectCause::connectionLost),
         Kind::networkBlocked},
        {MediaRoomError(ErrorKind::transport, "handshake stuck", MediaDisconnectCause::connectionLost),
         Kind::couldNotJoin},
        {MediaRoomError(ErrorKind::refused, "full", MediaDisconnectCause::serverBusy), Kind::serverBusy},
        {MediaRoomError(ErrorKind::signalling, "no socket"), Kind::couldNotJoin},
    };
    for (const auto &[failure, reason] : cases) {
        EXPECT_EQ(CallEndReason::ofMediaFailure(failure), reason) << failure.message().toStdString();
    }
    const CallEndReason blocked(Kind::networkBlocked);
    EXPECT_EQ(blocked.key(), QStringLiteral("room.ended.networkBlocked"));
    for (const AppLanguage language :
         {AppLanguage::en, AppLanguage::de, AppLanguage::es, AppLanguage::fr, AppLanguage::it, AppLanguage::ru}) {
        const QString message = blocked.message(Localization(language));
        EXPECT_FALSE(message.isEmpty());
        // A language without its own text would show up here: the message must differ from the
        // general couldNotJoin text and, in the next check, from the bare key that a failed lookup
        // returns.
        EXPECT_NE(message, CallEndReason(Kind::couldNotJoin).message(Localization(language)));
        EXPECT_NE(message, QStringLiteral("room.ended.networkBlocked"));
    }
    EXPECT_EQ(blocked.message(Localization(AppLanguage::en)),
              QStringLiteral("This network blocks calls. Try another network, or ask whoever runs this one to let "
                             "calls through."));
}

TEST(CallEndReason, KeysAreTheCaseNames)
{
    EXPECT_EQ(CallEndReason(Kind::roomLockedNoRetry).key(), QStringLiteral("room.ended.roomLockedNoRetry"));
    EXPECT_EQ(CallEndReason(Kind::couldNotJoin).key(), QStringLiteral("room.ended.couldNotJoin"));
    EXPECT_EQ(CallEndReason(Kind::joinedElsewhere).key(), QStringLiteral("room.ended.joinedElsewhere"));
    // Server text is shown as it came, so there is no key to look up.
    EXPECT_EQ(CallEndReason::serverMessage(QStringLiteral("x")).key(), std::nullopt);
}

TEST(CallEndReason, MessageIsTheServersTextOrTheLookedUpKey)
{
    // An empty folder holds no translation tables, so each lookup through this Localization misses
    // and the message falls back to the key itself.
    const QTemporaryDir noTables;
    const Localization localization(std::nullopt, noTables.path());
    EXPECT_EQ(CallEndReason::serverMessage(QStringLiteral("Room is full")).message(localization),
              QStringLiteral("Room is full"));
    EXPECT_EQ(CallEndReason::serverMessage(QString()).message(localization), QString());
    EXPECT_EQ(CallEndReason(Kind::roomClosed).message(localization), QStringLiteral("room.ended.roomClosed"));
    EXPECT_EQ(CallEndReason(Kind::roomClosed).message(Localization(AppLanguage::en)),
              QStringLiteral("The room was closed."));
}

TEST(CallEndReason, ServerMessagesEqualOnlyByText)
{
    // The text spells the name of a kind on purpose: a server message must not equal that kind
    // merely because the words agree.
    EXPECT_NE(CallEndReason::serverMessage(QStringLiteral("roomClosed")), CallEndReason(Kind::roomClosed));
    EXPECT_EQ(CallEndReason::serverMessage(QStringLiteral("x")), CallEndReason::serverMessage(QStringLiteral("x")));
    EXPECT_NE(CallEndReason::serverMessage(QStringLiteral("x")), CallEndReason::serverMessage(QStringLiteral("y")));
}

} // namespace
