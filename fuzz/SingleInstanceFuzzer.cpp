// What a later launch writes to the running instance's local socket: the
// real listener, over a real socket in a folder of its own. Whatever arrives,
// the instance passes on at most one message, exactly the first line's text
// when that line is complete and within the bound, and lets the connection go.
#include "FuzzCheck.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

constexpr int kPatience = 5000;

struct Listener
{
    QTemporaryDir folder;
    SingleInstance instance {folder.filePath(QStringLiteral("fuzz.instance"))};
    QStringList messages;
    int connections = 0;
};

Listener *listener = nullptr;

// What the instance should pass on for these bytes.
std::optional<QString> expectedMessage(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0 || end + 1 > SingleInstance::kLongestMessage + 1) {
        return std::nullopt;
    }
    const QString message = QString::fromUtf8(bytes.left(end + 1)).trimmed();
    if (message.isEmpty()) {
        return std::nullopt;
    }
    return message;
}

bool connectionsLeft()
{
    return !listener->instance.findChildren<QLocalSocket *>().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzCheck::quietLogging();
    new QCoreApplication(*argc, *argv);
    listener = new Listener;
    // Neither runner returns from its main: the folder goes when the process ends.
    std::atexit([] { delete listener; });
    FUZZ_CHECK(listener->instance.claim(QString()));
    FUZZ_CHECK(listener->instance.isListening());
    listener->instance.onMessage = [](const QString &message) { listener->messages.append(message); };
    auto *server = listener->instance.findChild<QLocalServer *>();
    FUZZ_CHECK(server != nullptr);
    QObject::connect(server, &QLocalServer::newConnection, [] { ++listener->connections; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    listener->messages.clear();
    listener->connections = 0;
    {
        QLocalSocket launch;
        launch.connectToServer(listener->instance.findChild<QLocalServer *>()->fullServerName());
        FUZZ_CHECK(launch.waitForConnected(kPatience));
        launch.write(bytes);
        while (launch.bytesToWrite() > 0 && launch.state() == QLocalSocket::ConnectedState) {
            launch.waitForBytesWritten(kPatience);
            QCoreApplication::processEvents();
        }
        launch.disconnectFromServer();
        const QDeadlineTimer deadline(kPatience);
        while (launch.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // The instance is done with the connection once it has let it go.
    const QDeadlineTimer deadline(kPatience);
    while ((listener->connections == 0 || connectionsLeft()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    FUZZ_CHECK(listener->connections == 1);
    FUZZ_CHECK(!connectionsLeft());
    const std::optional<QString> expected = expectedMessage(bytes);
    FUZZ_CHECK(listener->messages.size() == (expected ? 1 : 0));
    FUZZ_CHECK(!expected || listener->messages.first() == *expected);
    return 0;
}
