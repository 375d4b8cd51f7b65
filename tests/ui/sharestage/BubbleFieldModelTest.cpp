/*
 * Checks how BubbleFieldModel::entry turns one call participant and the call's surroundings into
 * the entry a bubble shows. Each test builds a participant with person, takes bare surroundings
 * from around, sets the few fields it is about and compares the resulting entry. No window or live
 * call is needed, since entry gets its input as arguments.
 */
#include "ui/sharestage/BubbleFieldModel.h"

#include <gtest/gtest.h>

namespace {

// The closing slash counts: when a relative path is resolved against a URL, the text after the
// last slash is replaced, so without it v1 would drop out of the avatar address.
const QUrl kAPI(QStringLiteral("https://api.plendix.example/v1/"));

// The id doubles as the key by which sharingIdentities, raisedHands and reactions refer to this
// person.
CallParticipant person(const QString &id, bool isLocal = false)
{
    CallParticipant participant;
    participant.id = id;
    participant.displayName = id.toUpper();
    participant.isLocal = isLocal;
    return participant;
}

BubbleFieldModel::Surroundings around()
{
    BubbleFieldModel::Surroundings surroundings;
    surroundings.apiBaseURL = kAPI;
    return surroundings;
}

TEST(ParticipantRail, AnEntryCarriesWhatTheRestOfTheCallSaysAboutItsPerson)
{
    BubbleFieldModel::Surroundings surroundings = around();
    surroundings.sharingIdentities = {QStringLiteral("bo")};
    surroundings.raisedHands = {QStringLiteral("ada")};
    surroundings.reactions = {{QStringLiteral("bo"), QStringLiteral("🎉")}};
    surroundings.ownTransientLabel = QStringLiteral("Vivid");

    const BubbleFieldEntry ada = BubbleFieldModel::entry(person("ada", true), surroundings);
    const BubbleFieldEntry bo = BubbleFieldModel::entry(person("bo"), surroundings);

    EXPECT_TRUE(ada.isHandRaised);
    EXPECT_FALSE(ada.isScreenSharing);
    EXPECT_EQ(ada.transientLabel, "Vivid");
    EXPECT_FALSE(ada.reaction);
    EXPECT_FALSE(bo.isHandRaised);
    EXPECT_TRUE(bo.isScreenSharing);
    EXPECT_EQ(bo.reaction, "🎉");
    EXPECT_FALSE(bo.transientLabel) << "only the own bubble shows the short text";
}

TEST(ParticipantRail, TheCameraShowsOnlyWhenOnAndNotHiddenAndOnlyTheOwnIsMirrored)
{
    MediaVideoTrack camera(QStringLiteral("camera"), MediaTrackSource::camera);
    struct Case
    {
        bool isLocal;
        bool hasTrack;
        bool isCameraEnabled;
        bool isHidden;
        bool mirrorSetting;
        bool showsVideo;
        bool isMirrored;
    };
    // Columns follow the struct's fields. Row one is the own camera with mirroring on; row three
    // has the same setting on someone else's camera, which stays unmirrored. The last three rows
    // each break one condition for showing video: hidden, camera off, no track.
    const Case cases[] = {
        {true, true, true, false, true, true, true},      {true, true, true, false, false, true, false},
        {false, true, true, false, true, true, false},    {false, true, true, true, false, false, false},
        {false, true, false, false, false, false, false}, {false, false, true, false, false, false, false},
    };
    for (const Case &c : cases) {
        CallParticipant participant = person(QStringLiteral("p"), c.isLocal);
        // The participant holds a plain pointer, so camera is declared outside the loop and
        // outlives each participant.
        participant.videoTrack = c.hasTrack ? &camera : nullptr;
        participant.isCameraEnabled = c.isCameraEnabled;
        participant.isVideoLocallyHidden = c.isHidden;
        BubbleFieldModel::Surroundings surroundings = around();
        surroundings.isOwnCameraMirrored = c.mirrorSetting;
        const BubbleFieldEntry entry = BubbleFieldModel::entry(participant, surroundings);
        EXPECT_EQ(entry.showsVideo, c.showsVideo) << c.isLocal << c.hasTrack << c.isCameraEnabled << c.isHidden;
        EXPECT_EQ(entry.isMirrored, c.isMirrored) << c.isLocal << c.mirrorSetting;
    }
}

TEST(ParticipantRail, AvatarKeysAreReadDirectlyOrOnTheAPIsOwnOrigin)
{
    struct Case
    {
        std::optional<QString> key;
        std::optional<QUrl> expected;
    };
    // The scheme is recognised in upper case too, as DATA: shows, and the URL keeps its spelling.
    // A key without a scheme is joined to the API base, while http and blob addresses give no URL.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("DATA:image/png;base64,AAAA"), QUrl(QStringLiteral("DATA:image/png;base64,AAAA"))},
        {QStringLiteral("https://cdn.example/a.png"), QUrl(QStringLiteral("https://cdn.example/a.png"))},
        {QStringLiteral("avatars/ada.png"), QUrl(QStringLiteral("https://api.plendix.example/v1/avatars/ada.png"))},
        {QStringLiteral("http://cdn.example/a.png"), std::nullopt},
        {QStringLiteral("blob:https://cdn.example/1"), std::nullopt},
    };
    for (const Case &c : cases) {
        CallParticipant participant = person(QStringLiteral("p"));
        participant.avatarKey = c.key;
        EXPECT_EQ(BubbleFieldModel::entry(participant, around()).avatarURL, c.expected)
            << c.key.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
