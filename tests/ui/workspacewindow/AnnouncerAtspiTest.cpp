/*
 * Follows an announcement over the real accessibility bus: a QML item announces a text, Qt
 * publishes it, and ScreenReaderEar receives it as a bus client. Ear and application share one
 * process, so the ear asks its questions without blocking and the test waits through runUntil(),
 * which relies on events being handled meanwhile. listen() comes first, then the wait for
 * accessibility to become active, and then the announcements. What was heard gathers in a list
 * that the test searches. The class uses Q_OBJECT inside a .cpp, hence the .moc include at the
 * end.
 */
#include "support/EventLoop.h"
#include "ui/kit/QmlScene.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>

#include <gtest/gtest.h>

namespace {

// The longest a single wait may last, not a fixed delay.
constexpr auto kPatience = std::chrono::seconds(10);

// What a screen reader learns of the application over AT-SPI: it registers
// for the objects that start showing, then asks each one for its role and
// its name, as Orca does before it speaks a notification.
class ScreenReaderEar : public QObject
{
    Q_OBJECT

public:
    struct Heard
    {
        QString role;
        QString name;
    };

    // False when no accessibility bus or registry answers.
    bool listen()
    {
        // Accessibility has a bus of its own; the session bus is asked just for its address.
        const QDBusMessage address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 10'000);
        if (address.type() != QDBusMessage::ReplyMessage) {
            return false;
        }
        m_bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("ear"));
        if (!m_bus.isConnected()) {
            return false;
        }
        // The empty service and path match any sender and any object. Subscribing before
        // registering means that no event slips through between the two steps.
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                      QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage)));
        // Tells the registry which events this client wants; a reply of any other type than an
        // ordinary one makes listen() return false.
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << QStringLiteral("object:state-changed:showing");
        return m_bus.call(registration, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
    }

    QList<Heard> heard;

private slots:
    // Connected through the SLOT() text in listen(), so renaming it or changing its parameter
    // breaks the connection at run time and not when compiling.
    void stateChanged(const QDBusMessage &event)
    {
        // The first argument names the state, and the second is 1 when the object gained it.
        // Objects that stop showing are passed over.
        if (event.arguments().value(0).toString() != QLatin1String("showing")
            || event.arguments().value(1).toInt() != 1) {
            return;
        }
        // Asked without blocking: the application answering is this process.
        const QString sender = event.service();
        const QString path = event.path();
        QDBusMessage roleName = QDBusMessage::createMethodCall(
            sender, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        QDBusMessage name = QDBusMessage::createMethodCall(
            sender, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        name << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        // Both questions go out at once, the role first. The handler on the name's answer gathers
        // the two, so an object is recorded with both or, if either call failed, not at all.
        auto *roleAnswer = new QDBusPendingCallWatcher(m_bus.asyncCall(roleName), this);
        auto *nameAnswer = new QDBusPendingCallWatcher(m_bus.asyncCall(name), this);
        connect(nameAnswer, &QDBusPendingCallWatcher::finished, this,
                [this, roleAnswer](QDBusPendingCallWatcher *answer) {
                    roleAnswer->waitForFinished();
                    const QDBusPendingReply<QString> role = *roleAnswer;
                    const QDBusPendingReply<QDBusVariant> text = *answer;
                    if (!role.isError() && !text.isError()) {
                        heard.append({role.value(), text.value().variant().toString()});
                    }
                    // The handler runs inside a signal of answer, so the watchers are deleted
                    // later rather than while one is still emitting.
                    roleAnswer->deleteLater();
                    answer->deleteLater();
                });
    }

private:
    // QDBusConnection has no default constructor, so it is given a name here; listen() assigns the
    // real connection.
    QDBusConnection m_bus {QString()};
};

bool heardNotification(const QList<ScreenReaderEar::Heard> &heard, const QString &text)
{
    return std::any_of(heard.begin(), heard.end(), [&text](const ScreenReaderEar::Heard &one) {
        return one.role == QLatin1String("notification") && one.name == text;
    });
}

// Needs an X server (the offscreen platform has no accessibility bridge), a
// private session bus and the desktop's accessibility bus on it.
TEST(AccessibilityAnnouncer, EachAnnouncementReachesTheScreenReaderAsANotificationWithItsText)
{
    QmlScene scene(QStringLiteral("import QtQuick\nimport Plendix.WorkspaceWindow\n"
                                  "Item { AccessibilityAnnouncer { objectName: \"announcer\" } }"),
                   {200, 100}, {QStringLiteral("qrc:/qt/qml")});
    ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
    ScreenReaderEar ear;
    ASSERT_TRUE(ear.listen());
    // Announcing waits until Qt reports accessibility as active, since it may come on some time
    // after listen() has returned.
    ASSERT_TRUE(runUntil([] { return QAccessible::isActive(); }, kPatience));
    scene.settle();
    QObject *announcer = scene.item(QStringLiteral("announcer"));

    for (const QString &text :
         {QStringLiteral("Transcripts"), QStringLiteral("Workspaces"), QStringLiteral("Transcripts")}) {
        // Marks where this round begins. The third text repeats the first, and without the mark
        // its earlier hearing would end the wait at once.
        const qsizetype before = ear.heard.size();
        ASSERT_TRUE(QMetaObject::invokeMethod(announcer, "announce", Q_ARG(QString, text)));
        ASSERT_TRUE(runUntil([&] { return heardNotification(ear.heard.mid(before), text); }, kPatience))
            << text.toStdString();
    }
}

} // namespace

#include "AnnouncerAtspiTest.moc"
