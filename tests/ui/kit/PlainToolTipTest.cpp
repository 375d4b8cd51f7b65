/*
 * Checks that a tooltip shows a name containing markup literally and sends no request for the
 * picture the markup points to. A small listener on the local host records the first line of each
 * request, and both picture addresses lead to it. The test hovers a button labelled with the name,
 * then has a rich text ask for a second picture. Only when that later request has arrived does it
 * assert that the first one is absent, so no fixed sleep is needed.
 */
#include "ui/kit/QmlScene.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records the first line of every request that reaches it.
class RequestLog : public QObject
{
public:
    RequestLog()
    {
        // No port is given, so the system picks a free one. address() reads it back, which is why
        // listening comes before any address is built.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // The line may arrive in pieces: until a line break is buffered nothing is
                    // read, and the next readyRead tries again.
                    if (socket->canReadLine()) {
                        m_lines << QString::fromLatin1(socket->readLine()).trimmed();
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    QString address(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    QStringList lines() const { return m_lines; }

private:
    QTcpServer m_server;
    QStringList m_lines;
};

TEST(PlainToolTip, ANameWithMarkupShowsAsTypedAndFetchesNothing)
{
    RequestLog requests;
    const QString name = QStringLiteral("<img src=\"%1\">Ada <b>Lovelace</b>").arg(requests.address("tooltip.png"));
    QmlScene scene(QStringLiteral(R"(
        import QtQuick
        import Plendix.Kit
        Item {
            property string name
            property string probe
            WebIconButton { objectName: "button"; x: 40; y: 40; label: parent.name; systemImage: "xmark" }
            Text { text: parent.probe; textFormat: Text.RichText }
        }
    )"),
                   {400, 300});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    // Set as a property rather than pasted into the QML source, so the quotes in the name need no
    // escaping there.
    scene.root()->setProperty("name", name);
    QQuickItem *button = scene.item(QStringLiteral("button"));

    QTest::mouseMove(&scene.window(), scene.centreOf(button));
    QQuickItem *tipText = nullptr;
    // The lookup is part of the polled condition, because the text may come into being only after
    // the pointer has rested a while.
    QTRY_VERIFY_WITH_TIMEOUT((tipText = button->findChild<QQuickItem *>(QStringLiteral("toolTipText")))
                                 && tipText->isVisible() && tipText->window(),
                             5000);
    EXPECT_EQ(tipText->property("text").toString(), name);
    EXPECT_EQ(tipText->property("textFormat").toInt(), 0) << "Text.PlainText";
    scene.window().grabWindow();
    EXPECT_GT(tipText->property("contentWidth").toDouble(), 200) << "the markup is spelt out, not hidden";

    // A rich text asked for its picture after the tooltip was drawn: once its
    // request arrived, the tooltip's would have too.
    scene.root()->setProperty("probe", QStringLiteral("<img src=\"%1\">").arg(requests.address("probe.png")));
    scene.window().grabWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!requests.lines().isEmpty(), 5000);
    scene.settle();
    EXPECT_TRUE(requests.lines().join(QLatin1Char('\n')).contains(QStringLiteral("/probe.png")));
    EXPECT_FALSE(requests.lines().join(QLatin1Char('\n')).contains(QStringLiteral("/tooltip.png")))
        << "the tooltip fetched the address in the name";
}

} // namespace
