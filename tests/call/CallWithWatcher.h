#pragma once

#include "call/CallFixture.h"
#include "support/LoopbackMediaToken.h"

// Ada and Bo are in the call when each test begins, and a bare media room,
// "watcher", listens to and speaks on the call's data channel.
class CallWithWatcher : public CallFixture
{
protected:
    void SetUp() override
    {
        CallFixture::SetUp();
        ASSERT_TRUE(await(ada().join(roomId)));
        bo = engineFor(QStringLiteral("tok-bo"));
        ASSERT_TRUE(await(bo->join(roomId)));
        watcher = std::make_unique<LoopbackMediaRoom>(&hub);
        await(watcher->connectToRoom(LoopbackMediaHub::address(roomId),
                                     LoopbackMediaToken {"watcher", "Watcher"}.encoded()));
        QObject::connect(watcher.get(), &MediaRoom::dataReceived,
                         [this](const MediaDataMessage &message) { heard.append(message); });
        ASSERT_TRUE(waitUntil(
            [&] { return ada().roster()->participants().size() == 3 && bo->roster()->participants().size() == 3; }));
    }

    void TearDown() override
    {
        watcher.reset();
        bo.reset();
        CallFixture::TearDown();
    }

    void fromWatcher(const QByteArray &payload, const QString &topic, bool reliable)
    {
        await(watcher->publishData(payload, topic, reliable));
    }

    std::unique_ptr<CallSession> bo;
    std::unique_ptr<LoopbackMediaRoom> watcher;
    QList<MediaDataMessage> heard;
};
