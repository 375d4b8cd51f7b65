#include "fakeservice/FakeHttpServer.h"
#include "ui/kit/AvatarPictures.h"
#include "ui/kit/QmlScene.h"

#include "support/QtPrinters.h"

#include <QBuffer>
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

qreal scale(QmlScene &scene)
{
    return scene.window().effectiveDevicePixelRatio();
}

} // namespace

// A small file can hold a picture that unpacks to hundreds of megabytes.
TEST(AvatarPictures, DecodesOnlyBoundedPicturesAndOnlyAtTheSizeShown)
{
    const QByteArray huge = png(QSize(6000, 5000), QImage::Format_Mono);
    ASSERT_LT(huge.size(), 1024 * 1024) << "a small file";
    const struct
    {
        const char *name;
        QByteArray bytes;
        QSize shown;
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
        EXPECT_EQ(picture.isNull() ? QSize() : picture.size(), test.decoded) << test.name;
    }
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
    scene.root()->setProperty("address", QUrl(QStringLiteral("http://127.0.0.1:%1/ada.png").arg(server.port())));
    const auto photoOf = [&scene](const char *name) {
        return scene.item(QString::fromLatin1(name))->findChild<QQuickItem *>(QStringLiteral("photo"));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return photoOf("first")->property("loaded").toBool() && photoOf("second")->property("loaded").toBool(); },
        5000));
    const int shown = qCeil(56 * scale(scene));
    for (const char *name : {"first", "second"}) {
        EXPECT_EQ(photoOf(name)->property("pictureSize").toSize(),
                  QSize(1500, 1000).scaled(QSize(shown, shown), Qt::KeepAspectRatioByExpanding))
            << name;
    }
    EXPECT_EQ(requests, 1);
}
