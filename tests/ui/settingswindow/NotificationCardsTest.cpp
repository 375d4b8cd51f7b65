/*
 * Tests the notification settings cards at two levels: the sentence and button rules as a plain
 * table, and the QML cards in a scene over a signed-in SettingsRig. The permission object is built
 * from three lambdas, so the fixture decides what the desktop answers and counts requests and
 * openings of the settings. The answers wait on one shared timer, which letAnswersThrough fires;
 * until then the cards stay in their checking state. A test therefore sets desktop or
 * grantOnRequest first, causes a read or a click, and only then lets the answers through.
 */
#include "ui/settingswindow/NotificationCardsModel.h"
#include "ui/settingswindow/SystemNotificationsModel.h"

#include "support/Await.h"
#include "ui/kit/QmlScene.h"
#include "ui/settingswindow/SettingsRig.h"

#include <QGuiApplication>
#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

namespace {

using Answer = NotificationPermission::Answer;
using Status = NotificationPermission::Status;

// The desktop's answers wait on a timer that the test fires; this long is
// never reached.
constexpr std::chrono::hours kLongAfter {1};

const QString kChecking = QStringLiteral("Checking with the system.");
const QString kAllowed
    = QStringLiteral("A message sent in a call you are in raises a notification, unless the chat is already open.");

const QString kNoServer
    = QStringLiteral("No notification service is running on this desktop, so a message sent in a call raises nothing.");

TEST(SystemNotificationsTexts, EachStatusHasItsSentenceAndButton)
{
    const struct
    {
        // No value means the status has not been read yet, which gives the checking sentence and
        // no button whatever canOpenSettings says.
        std::optional<Answer> answer;
        bool canOpenSettings;
        QString sentence;
        QString button;
    } cases[] = {
        {std::nullopt, true, kChecking, QString()},
        {std::nullopt, false, kChecking, QString()},
        {Answer {Status::notDetermined, {}}, true,
         QStringLiteral("Plendix has not been given permission yet, so a message sent in a call raises nothing."),
         QStringLiteral("allow")},
        {Answer {Status::denied, {}}, true,
         QStringLiteral("Notifications are off for Plendix, so a message sent in a call raises nothing. The switch is "
                        "in System Settings."),
         QStringLiteral("openSettings")},
        // A desktop with no settings to open gets no button that does nothing.
        {Answer {Status::denied, {}}, false, kNoServer, QString()},
        {Answer {Status::authorized, {}}, true, kAllowed, QString()},
        {Answer {Status::provisional, {}}, true, kAllowed, QString()},
        {Answer {Status::ephemeral, {}}, true, kAllowed, QString()},
        {Answer {Status::authorized, QStringLiteral("dunst 1.9.0")}, false,
         kAllowed + QStringLiteral(" Shown by dunst 1.9.0."), QString()},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(SystemNotificationsModel::sentence(entry.answer, entry.canOpenSettings), entry.sentence);
        EXPECT_EQ(SystemNotificationsModel::button(entry.answer, entry.canOpenSettings), entry.button);
    }
}

// The tab over Ann's loaded preferences and a desktop whose answers the test
// holds back until it lets them through.
class NotificationCards : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a scene
        // that did not load.
        ASSERT_TRUE(scene.root()) << scene.errors().toStdString();
        // Single shot, so that firing leaves the timer inactive, which is what letAnswersThrough
        // waits for.
        answer.setSingleShot(true);
        // Has to run before the permission is handed to the scene: QCoro does not suspend on an
        // inactive timer, so an answer would come at once and the checking state could not be
        // seen.
        answer.start(kLongAfter);
        rig.signIn();
        // Loaded before the card gets the store, so the switches start from the account's values.
        await(rig.preferences->load());
        scene.root()->setProperty("preferences", QVariant::fromValue(rig.preferences.get()));
        scene.root()->setProperty("permission", QVariant::fromValue(&permission));
        scene.settle();
    }

    // Plays the desktop for both reads and requests. A request is counted before the wait, so a
    // second one sent while the first is pending would show in the count. The status is taken
    // after the wait, so a test can still change desktop until the answers are let through. A
    // request also overwrites desktop, and later reads then report the same result.
    QCoro::Task<Answer> ask(bool isRequest)
    {
        requests += isRequest ? 1 : 0;
        co_await &answer;
        if (isRequest) {
            desktop = grantOnRequest ? Status::authorized : Status::denied;
        }
        co_return Answer {desktop, {}};
    }
    void letAnswersThrough()
    {
        // Restarting with zero makes the timer fire on a coming pass of the event loop, which
        // resumes the ask calls that are waiting on it.
        answer.start(0);
        ASSERT_TRUE(spinUntil([this] { return !answer.isActive(); }));
        scene.settle();
        // Holds the next answers again; an ask that begins while the timer is stopped would not
        // wait.
        answer.start(kLongAfter);
    }

    QString sentence() const { return scene.item(QStringLiteral("permissionSentence"))->property("text").toString(); }
    bool shown(const QString &name) const { return scene.item(name)->isVisible(); }
    void shoot(const QString &name)
    {
        // As tall as the host would make it, rather than the window.
        scene.root()->setHeight(scene.root()->implicitHeight());
        scene.settle();
        // Lets the controls' short transitions end, for the picture only.
        spinUntil([] { return false; }, SettingsRig::kTransitionsEnd);
        scene.window().grabWindow().save(SettingsRig::screenPath(name));
    }

    SettingsRig rig;
    QTimer answer;
    Status desktop = Status::denied;
    // What a request turns desktop into: authorized when true, denied when false.
    bool grantOnRequest = true;
    int requests = 0;
    int settingsOpened = 0;
    // Declared after the timer, the status and the counters, because its lambdas use them.
    NotificationPermission permission {[this] { return ask(false); }, [this] { return ask(true); },
                                       [this] { ++settingsOpened; }};
    // Declared last and so destroyed first, while the preferences and the permission its root
    // points at still exist.
    QmlScene scene {
        QStringLiteral("import Plendix.SettingsWindow\nNotificationCards { permission: null; preferences: null }"),
        {560, 640},
        {QStringLiteral("qrc:/qt/qml")}};
};

TEST_F(NotificationCards, TheStatusShowsOnceReadAndAgainWhenTheApplicationComesBack)
{
    // SetUp lets nothing through, so the first read is still pending and neither button may be
    // offered.
    EXPECT_EQ(sentence(), kChecking);
    EXPECT_FALSE(shown(QStringLiteral("allowButton")));
    EXPECT_FALSE(shown(QStringLiteral("openSettingsButton")));
    shoot(QStringLiteral("notifications-checking"));

    letAnswersThrough();
    // desktop starts as denied, so the first answer brings up the way to the system settings.
    EXPECT_TRUE(shown(QStringLiteral("openSettingsButton")));
    scene.click(scene.item(QStringLiteral("openSettingsButton")));
    EXPECT_EQ(settingsOpened, 1);
    shoot(QStringLiteral("notifications-denied"));

    desktop = Status::authorized;
    // Changing desktop alone reaches nobody; this signal is what causes the status to be read
    // again.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    letAnswersThrough();
    EXPECT_EQ(sentence(), kAllowed);
    EXPECT_FALSE(shown(QStringLiteral("openSettingsButton")));
}

TEST_F(NotificationCards, AllowAsksOnceAndShowsTheAnswer)
{
    for (const bool grants : {true, false}) {
        // Both passes share one fixture, so the second has to undo the authorized status that the
        // first request left behind.
        desktop = Status::notDetermined;
        grantOnRequest = grants;
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        letAnswersThrough();
        ASSERT_TRUE(shown(QStringLiteral("allowButton")));

        scene.click(scene.item(QStringLiteral("allowButton")));
        scene.settle();
        EXPECT_FALSE(scene.item(QStringLiteral("allowButton"))->isEnabled()) << "disabled within the click";
        // A click on the disabled button must not send another request; if it did, the two passes
        // would end with 4 requests instead of 2.
        scene.click(scene.item(QStringLiteral("allowButton")));
        letAnswersThrough();

        EXPECT_EQ(shown(QStringLiteral("openSettingsButton")), !grants);
        EXPECT_EQ(sentence() == kAllowed, grants);
    }
    EXPECT_EQ(requests, 2);
}

TEST_F(NotificationCards, SwitchesSaveAtOnceAndAFailedSaveFlipsBackWithTheStoresMessage)
{
    scene.click(scene.item(QStringLiteral("slackStatusSwitch")));
    EXPECT_FALSE(rig.preferences->preferences().slackStatusEnabled) << "the flip shows at once";
    // The first save has to arrive before the failure is scripted, or the 503 could meet this
    // PATCH instead of the one for the product updates.
    ASSERT_TRUE(spinUntil([this] { return rig.service.requests("PATCH").size() == 1; }));

    rig.service.script("PATCH", QStringLiteral("/me/preferences"),
                       FakeResponse {503, R"({"message":"Service <b>unavailable</b>"})", "application/json"});
    // No check of the flip itself here: the refusal may already be back
    // once the click has been delivered.
    scene.click(scene.item(QStringLiteral("productUpdatesSwitch")));
    ASSERT_TRUE(spinUntil([this] { return !rig.preferences->lastError().isEmpty(); }));
    scene.settle();

    // Only the refused change is undone: this switch is on again, while the Slack switch keeps its
    // new value.
    EXPECT_TRUE(scene.item(QStringLiteral("productUpdatesSwitch"))->property("isOn").toBool()) << "flipped back";
    EXPECT_FALSE(scene.item(QStringLiteral("slackStatusSwitch"))->property("isOn").toBool());
    QQuickItem *error = scene.item(QStringLiteral("preferencesError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Service <b>unavailable</b>"));
    // The message contains tags, and as plain text they appear as characters instead of turning
    // into formatting.
    EXPECT_EQ(error->property("textFormat").toInt(), int(Qt::PlainText));
    // The permission read has been pending since SetUp; letting it through puts a status in the
    // picture instead of the checking sentence.
    letAnswersThrough();
    shoot(QStringLiteral("notifications-save-failed"));
}

} // namespace
