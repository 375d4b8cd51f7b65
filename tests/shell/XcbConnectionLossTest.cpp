#include "platform/hotkeys/XcbHotKeyBackend.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// An X server of the test's own, so that it can go away under the backend.
class OwnXServer
{
public:
    OwnXServer()
    {
        // -displayfd writes the display it found free once it is ready.
        m_server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000)) {
            return;
        }
        runUntil([this] { return m_server.canReadLine() || m_server.state() != QProcess::Running; },
                 std::chrono::seconds(10));
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty()) {
            m_display = ':' + number;
        }
    }
    ~OwnXServer() { stop(); }

    const QByteArray &display() const { return m_display; }
    void stop()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

private:
    QProcess m_server;
    QByteArray m_display;
};

} // namespace

TEST(XcbConnectionLoss, TheKeysStopListeningOnceAndTheLoopGoesIdle)
{
    OwnXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    LogCapture log {Log::Category::app};
    XcbHotKeyBackend backend(server.display());
    ASSERT_TRUE(backend.isConnected());
    const HotKeyCombination combination {
        .signature = 1, .id = 1, .key = Qt::Key_M, .modifiers = HotKeyCombination::super};
    ASSERT_EQ(backend.grab(combination), 0);

    server.stop();
    ASSERT_TRUE(runUntil([&] { return !log.lines().isEmpty(); }, std::chrono::seconds(10)));
    // A socket that stays readable would keep the loop busy for ever.
    EXPECT_TRUE(runUntilIdle());
    EXPECT_EQ(log.take(), QStringList {"hot keys off: the connection to the X server is broken"});
    EXPECT_FALSE(backend.isConnected());
    EXPECT_EQ(backend.grab(combination), HotKeyBackend::kNoDisplay);
    backend.release(1, 1);
    EXPECT_TRUE(log.take().isEmpty()) << "said once";
}
