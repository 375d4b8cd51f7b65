/*
 * Checks the text form that SystemDeviceSource gives raw device ids. Each sample goes through
 * textId and back through percent decoding, so no two ids can share a text. Plain paths and names
 * must stay as they are.
 */
#include "platform/devices/SystemDeviceSource.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(SystemDeviceSource, ADeviceIdReadsTheSameEveryTimeAndNeverLikeAnother)
{
    // The explicit length of 3 keeps the zero byte inside its id, where a bare literal would end
    // at it.
    const QList<QByteArray> ids = {"/dev/video0",
                                   "/dev/video0 ",
                                   "alsa_input.usb-Logitech_C920-02.analog-stereo",
                                   QByteArray("\xff\x00\x01", 3),
                                   "100%",
                                   "%25",
                                   "a:b"};
    QStringList texts;
    for (const QByteArray &id : ids) {
        texts.append(SystemDeviceSource::textId(id));
        EXPECT_EQ(SystemDeviceSource::textId(id), texts.last());
        EXPECT_EQ(QByteArray::fromPercentEncoding(texts.last().toLatin1()), id);
    }

    EXPECT_EQ(texts.value(0), QStringLiteral("/dev/video0"));
    EXPECT_EQ(texts.value(2), QStringLiteral("alsa_input.usb-Logitech_C920-02.analog-stereo"));
    EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), ids.size());
}

} // namespace
