/*
 * Checks how ScreenShare::shares turns participants into a sorted, labelled list of their screen
 * shares. The helpers build participants and publications in memory, and labels flattens a result
 * to strings, so a whole list can be compared with one expected value. The later tests look at
 * which participants are left out, and at which differences in name, track and size make two lists
 * unequal.
 */
#include "share/ScreenShare.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

namespace {

// A null track stands for a share that is not subscribed; a given one stays owned by the test.
MediaTrackPublication screen(const QString &sid, const QString &name = {}, MediaVideoTrack *track = nullptr)
{
    return {.sid = sid, .name = name, .source = MediaTrackSource::screenShare, .videoTrack = track};
}

MediaParticipant sharer(const QString &identity, QList<MediaTrackPublication> tracks, const QString &name = "Ann")
{
    return {.identity = identity, .name = name, .tracks = std::move(tracks)};
}

// A share with an empty label comes out as its id and a bare colon, as in "TR_a:".
QStringList labels(const QList<ScreenShare> &shares)
{
    QStringList texts;
    for (const ScreenShare &share : shares) {
        texts.append(share.id + ":" + share.label);
    }
    return texts;
}

// The part after the bar is JSON whose "s" gives the surface, and that picks the word in the
// label: monitor gives Screen, window gives Window.
const QString monitorName = R"(screen-share-1-aaaaa|{"s":"monitor"})";
const QString windowName = R"(screen-share-2-bbbbb|{"s":"window"})";

TEST(ScreenShareTest, ListsAndLabelsEachParticipantsShares)
{
    const QString longLabel = QString(40, u'z');
    struct Case
    {
        const char *what;
        QList<MediaTrackPublication> tracks;
        QStringList expected;
    };
    // A lone share gets an empty label. From two on, the number counts within a surface, so a
    // monitor and a window are both number 1, and names that tell no surface are labelled Screen.
    // The sids set the order, not the input: TR_b given before TR_a still lists TR_a first. The
    // label of 40 letters ends as 29 letters and an ellipsis, 30 characters in all.
    const Case cases[] = {
        {"one share", {screen("TR_a", windowName)}, {"TR_a:"}},
        {"by surface, in sid order",
         {screen("TR_b", windowName), screen("TR_a", monitorName)},
         {"TR_a:Screen 1", "TR_b:Window 1"}},
        {"two windows", {screen("TR_a", windowName), screen("TR_b", windowName)}, {"TR_a:Window 1", "TR_b:Window 2"}},
        {"foreign names", {screen("TR_a", "display"), screen("TR_b")}, {"TR_a:Screen 1", "TR_b:Screen 2"}},
        {"a long label from elsewhere",
         {screen("TR_a", R"(screen-share-1-aaaaa|{"l":")" + longLabel + R"("})"), screen("TR_b", windowName)},
         {"TR_a:" + QString(29, u'z') + QChar(0x2026), "TR_b:Window 1"}},
        {"at most three, smallest sids",
         {screen("TR_e"), screen("TR_c"), screen("TR_a"), screen("TR_d"), screen("TR_b")},
         {"TR_a:Screen 1", "TR_b:Screen 2", "TR_c:Screen 3"}},
        {"cameras and shared sound are no shares",
         {{.sid = "TR_cam", .source = MediaTrackSource::camera},
          {.sid = "TR_snd", .source = MediaTrackSource::screenShareAudio},
          screen("TR_z")},
         {"TR_z:"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(labels(ScreenShare::shares({sharer("ann", c.tracks)})), c.expected) << c.what;
    }
}

TEST(ScreenShareTest, ServiceParticipantsShareNothing)
{
    const QList<MediaTrackPublication> one {screen("TR_a")};
    QStringList sharers;
    // The publications are the same for all five, so the identity alone decides. "room-viewer" is
    // left out while "viewer-bot" and "Viewer-2" stay, so a match on the bare words viewer or bot
    // would be too wide.
    for (const ScreenShare &share :
         ScreenShare::shares({sharer("__transcriber__", one), sharer("room-viewer", one), sharer("bot-settings", one),
                              sharer("viewer-bot", one), sharer("Viewer-2", one)})) {
        sharers.append(share.participantIdentity);
    }
    EXPECT_EQ(sharers, QStringList({"viewer-bot", "Viewer-2"}));
}

TEST(ScreenShareTest, CarriesNameTrackAndSizeAsKnown)
{
    MediaVideoTrack track("screen", MediaTrackSource::screenShare);
    track.setSid("TR_a");
    const QList<ScreenShare> unsubscribed = ScreenShare::shares({sharer("ann", {screen("TR_a")}, "")});
    ASSERT_EQ(unsubscribed.size(), 1);
    // The display name is empty here, so the identity takes its place.
    EXPECT_EQ(unsubscribed.at(0).participantName, "ann");
    EXPECT_EQ(unsubscribed.at(0).track, nullptr);
    EXPECT_EQ(unsubscribed.at(0).dimensions, std::nullopt);

    const QList<ScreenShare> subscribed = ScreenShare::shares({sharer("ann", {screen("TR_a", {}, &track)})});
    EXPECT_EQ(subscribed.at(0).participantName, "Ann");
    EXPECT_EQ(subscribed.at(0).trackId, "TR_a");
    // Having the track gives no size yet; that comes with the first frame.
    EXPECT_EQ(subscribed.at(0).dimensions, std::nullopt);
    EXPECT_NE(subscribed, unsubscribed);

    track.pushFrame(QImage(640, 360, QImage::Format_RGB32));
    const QList<ScreenShare> sized = ScreenShare::shares({sharer("ann", {screen("TR_a", {}, &track)})});
    EXPECT_EQ(sized.at(0).dimensions, QSizeF(640, 360));
    // Name and track are the same as before, so the size alone makes the lists unequal.
    EXPECT_NE(sized, subscribed);
}

TEST(ScreenShareTest, AReplacedTrackWithTheSameIdChangesNothing)
{
    MediaVideoTrack first("screen", MediaTrackSource::screenShare);
    MediaVideoTrack second("screen", MediaTrackSource::screenShare);
    first.setSid("TR_a");
    second.setSid("TR_a");
    // Equality goes by the track's id and not by its pointer: first and second are different
    // objects, yet both are TR_a.
    EXPECT_EQ(ScreenShare::shares({sharer("ann", {screen("TR_a", {}, &first)})}),
              ScreenShare::shares({sharer("ann", {screen("TR_a", {}, &second)})}));

    // A track that has no id yet counts as no track.
    MediaVideoTrack unnamed("screen", MediaTrackSource::screenShare);
    EXPECT_EQ(ScreenShare::shares({sharer("ann", {screen("TR_a", {}, &unnamed)})}),
              ScreenShare::shares({sharer("ann", {screen("TR_a")})}));
}

} // namespace
