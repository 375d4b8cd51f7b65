/*
 * Runs the avatar picture code against a fake HTTP server on the local machine: how it bounds
 * decoding, how long it leaves a failed address alone, and how views share a fetch. The server's
 * handler counts requests, so comparing counts tells whether an answer came from the network or
 * from memory. The two waiting tests pass AvatarPictures a clock that reads a local variable, so
 * minutes go by with an addition. Pictures arrive through a callback, so each test runs the event
 * loop until a flag is set.
 */
#include "fakeservice/FakeHttpServer.h"
#include "ui/kit/AvatarPictures.h"
#include "ui/kit/QmlScene.h"

#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

namespace {

QByteArray png(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage picture(size, format);
    picture.fill(format == QImage::Format_Mono ? QColor(Qt::black) : QColor(40, 110, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The expected picture size depends on the pixel ratio of the screen the test runs on, so it is
// read from the window rather than assumed to be 1.
qreal scale(QmlScene &scene)
{
    return scene.window().effectiveDevicePixelRatio();
}

} // namespace

// A small file can hold a picture that unpacks to hundreds of megabytes.
TEST(AvatarPictures, DecodesOnlyBoundedPicturesAndOnlyAtTheSizeShown)
{
    // 6000 × 5000 is 30 million pixels. At one bit each the test builds it in under 4 MB, and a
    // single colour compresses to a small PNG, but at four bytes a pixel it would unpack to 120
    // MB.
    const QByteArray huge = png(QSize(6000, 5000), QImage::Format_Mono);
    ASSERT_LT(huge.size(), 1024 * 1024) << "a small file";
    const struct
    {
        const char *name;
        QByteArray bytes;
        QSize shown;
        // An empty size here means that decode must give a null picture. The photo covers the
        // square rather than fitting inside it: its short side goes from 1000 to 56, so its long
        // side becomes 1500 × 0.056 = 84. A picture smaller than the square keeps its own size.
        QSize decoded;
    } cases[] = {
        {"beyond the pixel bound", huge, QSize(56, 56), QSize()},
        {"a photo", png(QSize(1500, 1000)), QSize(56, 56), QSize(84, 56)},
        {"smaller than shown", png(QSize(40, 40)), QSize(56, 56), QSize(40, 40)},
        {"not a picture", "<svg", QSize(56, 56), QSize()},
        {"nothing shown", png(QSize(40, 40)), QSize(), QSize()},
    };
    for (const auto &test : cases) {
        const QImage picture = AvatarPictures::decode(test.bytes, test.shown);
        // A null QImage reports a size of 0 × 0, while QSize() is -1 × -1, so the null case has to
        // be mapped before the two can be compared.
        EXPECT_EQ(picture.isNull() ? QSize() : picture.size(), test.decoded) << test.name;
    }
}

// A grid of people asks for everyone's picture again and again; an address
// that gives none is left alone for a while: one the service says is not
// there for the longest wait at once, one that fails otherwise for a wait that
// doubles.
TEST(AvatarPictures, AnAddressWithoutAPictureIsNotAskedAgainUntilItsWaitEnds)
{
    using std::chrono::seconds;
    const struct
    {
        const char *name;
        FakeResponse answer;
        // The waits expected one after another, each starting at the failed request that ended the
        // one before. They double after a server error, an undecodable body or a dropped
        // connection, and stay at 300 s for 404.
        QList<seconds> waits;
    } cases[] = {
        {"not there", FakeResponse::json(404, "{}"), {seconds(300), seconds(300)}},
        {"gone", FakeResponse::json(410, "{}"), {seconds(300)}},
        {"a server error", FakeResponse::json(503, "{}"), {seconds(5), seconds(10), seconds(20)}},
        {"not a picture", FakeResponse::json(200, "<svg"), {seconds(5), seconds(10)}},
        {"no answer", FakeResponse::dropped(), {seconds(5), seconds(10)}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        int requests = 0;
        FakeHttpServer server([&](const FakeRequest &) {
            ++requests;
            return test.answer;
        });
        ASSERT_TRUE(server.listen());
        std::chrono::steady_clock::time_point now {};
        AvatarPictures pictures([&now] { return now; });
        QNetworkAccessManager network;
        QObject receiver;
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/avatars/1.png").arg(server.port()));
        // True only when the callback ran within five real seconds and gave a null picture, so an
        // address under its wait must still answer its caller, and not stay silent.
        const auto ask = [&] {
            bool answered = false;
            bool isNull = false;
            pictures.request(&network, address, QSize(56, 56), &receiver, [&](const QImage &picture) {
                answered = true;
                isNull = picture.isNull();
            });
            return runUntil([&] { return answered; }, std::chrono::seconds(5)) && isNull;
        };
        ASSERT_TRUE(ask());
        ASSERT_GE(requests, 1);
        for (const seconds wait : test.waits) {
            // Read afresh in each round, because the request that ended the previous wait has
            // raised the count.
            const int asked = requests;
            for (int again = 0; again < 20; ++again) {
                ASSERT_TRUE(ask());
            }
            // Stops one second short of the end, then steps onto it, which pins the wait from both
            // sides. For the server error the clock reads 4 (quiet), 5 (asked), 14 (quiet), 15
            // (asked), 34 (quiet), 35 (asked). The asks made during a wait must not prolong it, or
            // the request at its end would not come.
            now += wait - seconds(1);
            ASSERT_TRUE(ask());
            EXPECT_EQ(requests, asked) << "nothing asked within " << wait.count() << " s";
            now += seconds(1);
            ASSERT_TRUE(ask());
            // The network may retry a GET whose connection closed unanswered.
            EXPECT_GT(requests, asked) << "asked again after " << wait.count() << " s";
        }
    }
}

TEST(AvatarPictures, APictureThatAppearsIsShownOnceItsWaitEnds)
{
    bool isThere = false;
    int requests = 0;
    FakeHttpServer server([&](const FakeRequest &) {
        ++requests;
        FakeResponse answer = isThere ? FakeResponse::json(200, png(QSize(80, 80))) : FakeResponse::json(404, "{}");
        answer.contentType = "image/png";
        return answer;
    });
    ASSERT_TRUE(server.listen());
    std::chrono::steady_clock::time_point now {};
    AvatarPictures pictures([&now] { return now; });
    QNetworkAccessManager network;
    QObject receiver;
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/avatars/2.png").arg(server.port()));
    QImage shown;
    const auto ask = [&] {
        bool answered = false;
        pictures.request(&network, address, QSize(56, 56), &receiver, [&](const QImage &picture) {
            answered = true;
            shown = picture;
        });
        return runUntil([&] { return answered; }, std::chrono::seconds(5));
    };
    ASSERT_TRUE(ask());
    EXPECT_TRUE(shown.isNull());
    isThere = true;
    // The server would now give the picture, but the clock has not moved since the 404, so the
    // answer must still be null.
    ASSERT_TRUE(ask());
    EXPECT_TRUE(shown.isNull()) << "still remembered as missing";
    // Moves the clock exactly to the end of the wait, which must already be enough for a new
    // request.
    now += AvatarPictures::kMissingFor;
    ASSERT_TRUE(ask());
    EXPECT_EQ(shown.size(), QSize(56, 56));
    ASSERT_TRUE(ask());
    // One request for the 404 and one for the picture. The ask during the wait and the one after
    // the picture arrived were both answered without the server.
    EXPECT_EQ(requests, 2);
}

TEST(AvatarPhoto, EveryViewOfOnePersonSharesOneFetchAndHoldsThePictureAtItsSize)
{
    int requests = 0;
    FakeHttpServer server([&requests](const FakeRequest &) {
        ++requests;
        FakeResponse answer = FakeResponse::json(200, png(QSize(1500, 1000)));
        answer.contentType = "image/png";
        return answer;
    });
    ASSERT_TRUE(server.listen());
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Row {
            property url address
            WebAvatar { objectName: "first"; name: "Ada"; size: "lg"; url: parent.address }
            WebAvatar { objectName: "second"; name: "Ada"; size: "lg"; url: parent.address }
        }
    )"));
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // Set only after the scene has loaded, because the port is known at run time. Both avatars
    // bind to this property, so they get the address together and their requests overlap.
    scene.root()->setProperty("address", QUrl(QStringLiteral("http://127.0.0.1:%1/ada.png").arg(server.port())));
    const auto photoOf = [&scene](const char *name) {
        return scene.item(QString::fromLatin1(name))->findChild<QQuickItem *>(QStringLiteral("photo"));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return photoOf("first")->property("loaded").toBool() && photoOf("second")->property("loaded").toBool(); },
        5000));
    // The avatar is 56 units wide and the picture is held in device pixels, rounded up. At a ratio
    // of 1.25 that is 70, and a 1500 × 1000 photo covering a 70 square is 105 × 70.
    const int shown = qCeil(56 * scale(scene));
    for (const char *name : {"first", "second"}) {
        EXPECT_EQ(photoOf(name)->property("pictureSize").toSize(),
                  QSize(1500, 1000).scaled(QSize(shown, shown), Qt::KeepAspectRatioByExpanding))
            << name;
    }
    EXPECT_EQ(requests, 1);
}
