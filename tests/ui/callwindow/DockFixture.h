#pragma once

#include "call/CallWithWatcher.h"
#include "platform/capture/SyntheticCaptureSource.h"
#include "ui/kit/QmlScene.h"
#include "ui/kit/ViewLocalization.h"

#include <QDir>

// Ada and Bo in a call on the loopback hub and the fake service, with a
// watcher that can share a screen; Ada's screen shares come from a
// synthetic capture source, and the views speak English.
class DockFixture : public CallWithWatcher
{
protected:
    void SetUp() override
    {
        CallWithWatcher::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ViewLocalization::shared()->follow(&localization);
        auto source = std::make_unique<SyntheticCaptureSource>();
        capture = source.get();
        ada().sharePublisher()->setCaptureSource(std::move(source));
        ada().chat()->setReading(false);
    }

    void TearDown() override
    {
        ViewLocalization::shared()->follow(nullptr);
        CallWithWatcher::TearDown();
    }

    // Ada shares one more screen and waits until the call lists it.
    void adaShares(const QString &target, const QString &title = {})
    {
        const qsizetype before = ada().sharePublisher()->published().size();
        capture->queueChoice({.target = CaptureTarget {.id = target, .title = title, .size = QSize(640, 360)}});
        ada().sharePublisher()->presentPicker();
        ASSERT_TRUE(waitUntil([&] {
            return ada().sharePublisher()->published().size() == before + 1
                && ada().roster()->screenShares().size() >= before + 1;
        }));
    }

    // The watcher shares a screen, which goes on Ada's stage when it is the
    // only one.
    void watcherShares()
    {
        await(watcher->publishVideoTrack(&watcherScreen, {}));
        ASSERT_TRUE(waitUntil([&] { return !ada().roster()->screenShares().isEmpty(); }));
    }

    static QString screenPath(const QString &name)
    {
        return QDir(QStringLiteral(PLENDIX_SCREENS_DIR)).filePath(name + QStringLiteral(".png"));
    }

    static void save(QmlScene &scene, const QString &name)
    {
        scene.settle();
        ASSERT_TRUE(scene.window().grabWindow().save(screenPath(name)));
    }

    SyntheticCaptureSource *capture = nullptr;
    MediaVideoTrack watcherScreen {"screen-share-1-bbbbb", MediaTrackSource::screenShare};
};
