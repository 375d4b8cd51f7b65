/*
 * Tests the chat panel first through ChatPanelModel and then as QML in a window. Messages travel
 * from one session through the service to the other, or are put straight into Ada's log where
 * exact times and authors matter. The shared thread is reading: while the chat is on screen,
 * arrivals are not counted as unread, and hiding the panel or its window starts the count again.
 * Sending empties the field at once, and a refused message brings its text back.
 */
#include "ui/callwindow/ChatPanelModel.h"
#include "ui/callwindow/DockFixture.h"

#include <QQuickItem>

#include <algorithm>

namespace {

class ChatPanel : public DockFixture
{
protected:
    void SetUp() override
    {
        DockFixture::SetUp();
        panel.setSession(&ada());
    }

    // Collects one role from the first row to the last, so that a test can compare a whole column
    // of the transcript in a single check.
    QStringList column(int role) const
    {
        QStringList values;
        const ChatTranscriptModel *rows = panel.transcript();
        for (int row = 0; row < rows->rowCount(); ++row) {
            values.append(rows->data(rows->index(row), role).toString());
        }
        return values;
    }

    ChatPanelModel panel;
};

TEST_F(ChatPanel, OnScreenTheChatIsReadAndArrivalsAreNotCounted)
{
    for (const char *text : {"one", "two", "three"}) {
        await(bo->messages()->sendMessage(QString::fromLatin1(text)));
    }
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->unreadCount() == 3; }));

    panel.appear();
    EXPECT_EQ(ada().chat()->unreadCount(), 0);
    await(bo->messages()->sendMessage(QStringLiteral("four")));
    // Waits for the message itself and not for the count. The count is zero already, so checking
    // it before the message is there would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->messages().size() == 4; }));
    EXPECT_EQ(ada().chat()->unreadCount(), 0);

    panel.disappear();
    await(bo->messages()->sendMessage(QStringLiteral("five")));
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->messages().size() == 5; }));
    EXPECT_EQ(ada().chat()->unreadCount(), 1);
}

TEST_F(ChatPanel, OpeningLoadsTheRoomsHistory)
{
    await(bo->messages()->sendMessage(QStringLiteral("before Ada looked")));
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->messages().size() == 1; }));
    // Empties only Ada's own log, as if she had not been there for the message. What turns up
    // after appear() must then come from the service's history.
    ada().chat()->clear();
    ASSERT_EQ(panel.messageCount(), 0);

    panel.appear();
    ASSERT_TRUE(waitUntil([&] { return panel.messageCount() == 1; }));
    EXPECT_EQ(column(ChatTranscriptModel::bodyRole), QStringList {"before Ada looked"});
}

TEST_F(ChatPanel, SendHandsOverTheTextAsTypedAndRefusesBlankOrLongDrafts)
{
    EXPECT_FALSE(panel.send(QStringLiteral(" \n ")));
    EXPECT_FALSE(panel.send(QString(4001, QLatin1Char('x'))));
    EXPECT_TRUE(panel.send(QStringLiteral("  hello Bo  ")));
    ASSERT_TRUE(waitUntil([&] { return bo->chat()->messages().size() == 1; }));
    EXPECT_EQ(bo->chat()->messages().at(0).body, "hello Bo");
    // The refused drafts would need time to arrive if they had been sent after all, so the test
    // lets things settle before it counts a single message.
    settle();
    EXPECT_EQ(ada().chat()->messages().size(), 1) << "nothing else went out";
}

TEST_F(ChatPanel, AFailedSendGivesTheTextBackAndSaysSo)
{
    // This refusal serves for one request only: the second send below goes through with nothing
    // set up anew.
    service.script("POST", QStringLiteral("/rooms/%1/messages").arg(roomId),
                   FakeRoutes::refuse(500, QStringLiteral("Chat is down")));
    QStringList givenBack;
    QObject::connect(&panel, &ChatPanelModel::sendFailed, [&](const QString &draft) { givenBack.append(draft); });
    // True means that the draft was accepted for sending, not that it arrived. The refusal comes
    // later, through sendFailed and sendError().
    EXPECT_TRUE(panel.send(QStringLiteral("not lost")));
    settle();
    EXPECT_TRUE(ada().chat()->messages().isEmpty());
    EXPECT_EQ(givenBack, QStringList {QStringLiteral("not lost")});
    EXPECT_EQ(panel.sendError(),
              QStringLiteral("Your message could not be sent. It is back in the field to try again."));

    EXPECT_TRUE(panel.send(QStringLiteral("not lost")));
    EXPECT_EQ(panel.sendError(), QString()) << "a new try clears it";
    ASSERT_TRUE(waitUntil([&] { return bo->chat()->messages().size() == 1; }));
    EXPECT_EQ(givenBack.size(), 1);
}

TEST_F(ChatPanel, TheTextGivenBackLeadsWhatWasTypedSince)
{
    EXPECT_EQ(panel.restoredDraft(QStringLiteral("first"), QString()), QStringLiteral("first"));
    // A field holding only blanks counts as empty, so the returned text replaces them. Anything
    // else typed since is kept, on a new line below it.
    EXPECT_EQ(panel.restoredDraft(QStringLiteral("first"), QStringLiteral(" \n")), QStringLiteral("first"));
    EXPECT_EQ(panel.restoredDraft(QStringLiteral("first"), QStringLiteral("second")), QStringLiteral("first\nsecond"));
}

TEST_F(ChatPanel, RowsNameTheUserYouButSpeakTheirName)
{
    panel.appear();
    await(ada().messages()->sendMessage(QStringLiteral("mine")));
    await(bo->messages()->sendMessage(QStringLiteral("<b>not bold</b>")));
    ASSERT_TRUE(waitUntil([&] { return panel.messageCount() == 2; }));
    // Read from the model rather than written out here, so the test does not depend on the name
    // that Bo's token carries.
    const QString bosName = column(ChatTranscriptModel::authorNameRole).at(1);
    EXPECT_EQ(column(ChatTranscriptModel::authorLabelRole), (QStringList {"You", bosName}));
    // The spoken label uses the real name even for Ada's own line, where the visible one says
    // "You".
    EXPECT_EQ(column(ChatTranscriptModel::accessibleLabelRole),
              (QStringList {"Ada wrote: mine", bosName + " wrote: <b>not bold</b>"}));
    // Only the first line of a day carries the heading; the second gets an empty string.
    EXPECT_EQ(column(ChatTranscriptModel::dayHeadingRole), (QStringList {"Today", ""}));
}

TEST_F(ChatPanel, TheTranscriptChangesRowByRow)
{
    // Lines of today, whatever the hour the test runs at.
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    ChatLog &log = *ada().chat();
    const auto add = [&](const char *id, const char *author, qint64 secondsAgo) {
        log.append({QString::fromLatin1(id),
                    QString::fromLatin1(author),
                    QStringLiteral("text"),
                    now.addSecs(-secondsAgo),
                    QString::fromLatin1(author),
                    {}},
                   true);
    };
    add("m1", "bo", 600);
    add("m3", "bo", 100);
    // The recording starts after the first two lines are in, so the list holds just what the third
    // one causes.
    QStringList changes;
    ChatTranscriptModel *rows = panel.transcript();
    QObject::connect(rows, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first) { changes.append(QStringLiteral("+%1").arg(first)); });
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first) { changes.append(QStringLiteral("-%1").arg(first)); });
    QObject::connect(rows, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from) { changes.append(QStringLiteral("~%1").arg(from.row())); });
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { changes.append(QStringLiteral("reset")); });

    add("m2", "bo", 200); // between the two; groups the third line with it
    EXPECT_EQ(column(ChatTranscriptModel::messageIdRole), (QStringList {"m1", "m2", "m3"}));
    // The new line goes in at row 1. The old second line, now row 2, has to be redrawn because its
    // predecessor is 100 seconds older and no longer 500. No reset appears, so the other rows are
    // left alone.
    EXPECT_EQ(changes, (QStringList {"+1", "~2"}));
}

// The panel as the call window shows it beside the call.
class ChatPanelScreens : public DockFixture
{
protected:
    void SetUp() override
    {
        DockFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        scene = std::make_unique<QmlScene>(
            QStringLiteral(
                "import QtQuick\nimport Plendix.CallWindow\n"
                "Rectangle { color: '#0F1115'\n"
                "  ChatPanel { objectName: 'chat'; anchors.right: parent.right; height: parent.height;"
                "    roomName: 'Lab – the long-named research room where the whole team meets on Mondays' } }"),
            QSize(560, 640), QStringList {QStringLiteral("qrc:/qt/qml")});
        ASSERT_TRUE(scene->root()) << scene->errors().toStdString();
        chat = scene->item(QStringLiteral("chat"));
    }

    // Writes into Ada's log directly, without the service, so a test can pick the time and use
    // authors who are not in the call. Such a line still counts as unread when the chat is not
    // being read.
    void appendAs(const char *id, const char *identity, const char *name, const QString &body, const QDateTime &at)
    {
        ada().chat()->append(
            {QString::fromLatin1(id), QString::fromLatin1(identity), body, at, QString::fromUtf8(name), {}}, false);
    }

    std::unique_ptr<QmlScene> scene;
    QQuickItem *chat = nullptr;
};

TEST_F(ChatPanelScreens, EmptyConversationTypingAndComposer)
{
    // The count is set before the panel gets the session; that it is zero afterwards can then only
    // come from showing the chat.
    ada().chat()->setUnreadCount(2);
    chat->setProperty("session", QVariant::fromValue(&ada()));
    save(*scene, QStringLiteral("chat-empty"));
    EXPECT_TRUE(scene->item(QStringLiteral("emptyChat"))->isVisible());
    EXPECT_EQ(ada().chat()->unreadCount(), 0) << "showing the chat reads it";
    EXPECT_TRUE(ada().chat()->isReading());

    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    const QString identity = ada().grant()->identity;
    // Dated a day back so that the conversation spans two days. The other lines bring a long name,
    // an unbroken link, markup and an emoji into the picture.
    appendAs("y1", "bo-id", "Bo", QStringLiteral("Did anyone look at the build yesterday?"), now.addDays(-1));
    appendAs("t1", "cy-id", "Cyrus Montgomery-Featherstonehaugh",
             QStringLiteral("Yes — the nightly failed on the packaging step because the signing key had expired; I "
                            "rotated it and re-ran the job, which went green about an hour later. Logs: "
                            "https://ci.example.com/jobs/build/123456789/artifacts/very/long/path/without/breaks"),
             now.addSecs(-900));
    appendAs("t2", "cy-id", "Cyrus Montgomery-Featherstonehaugh", QStringLiteral("<i>Not</i> markup, just text."),
             now.addSecs(-880));
    // The temporary byte array lives until the call is over, and appendAs() copies the text into a
    // QString before that.
    appendAs("t3", identity.toLatin1().constData(), "Ada", QStringLiteral("Thanks! 🙌"), now.addSecs(-60));
    ada().chat()->noteTyping(QStringLiteral("bo-id"), QStringLiteral("Bo"));
    ada().chat()->noteTyping(QStringLiteral("dee-id"), QStringLiteral("Dee"));
    scene->settle();
    EXPECT_EQ(ada().chat()->unreadCount(), 0) << "arrivals while open stay read";
    EXPECT_EQ(scene->item(QStringLiteral("typingLine"))->property("text").toString(), "Bo and Dee are typing…");
    EXPECT_FALSE(scene->item(QStringLiteral("emptyChat"))->isVisible());
    save(*scene, QStringLiteral("chat-conversation"));

    QQuickItem *composer = scene->item(QStringLiteral("composer"));
    composer->setProperty("text",
                          QStringLiteral("a draft that is long enough to wrap over more than one line of "
                                         "the composer, to show how the field grows"));
    save(*scene, QStringLiteral("chat-composing"));

    QQuickItem *send = scene->item(QStringLiteral("sendMessage"));
    // Spaces alone leave the button disabled, the same rule by which the model refuses blank
    // drafts.
    composer->setProperty("text", QStringLiteral("   "));
    scene->settle();
    EXPECT_FALSE(send->isEnabled());
    composer->setProperty("text", QStringLiteral(" ship it "));
    scene->settle();
    ASSERT_TRUE(send->isEnabled());
    scene->click(send);
    EXPECT_EQ(composer->property("text").toString(), QString()) << "cleared at once";
    // Four lines were put in by hand, so the fifth is the one just sent.
    ASSERT_TRUE(waitUntil([&] { return ada().chat()->messages().size() == 5; }));
    const QList<ChatMessage> &lines = ada().chat()->messages();
    // Searches all lines instead of taking the last. The log is in order of time and the lines
    // above are dated around noon, so in the morning the sent one stands before some of them.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const ChatMessage &line) {
        return line.body == "ship it";
    })) << "the engine sends it trimmed";

    // Hiding the item is enough to end the reading; the session stays set.
    chat->setVisible(false);
    scene->settle();
    EXPECT_FALSE(ada().chat()->isReading());
}

TEST_F(ChatPanelScreens, AFailedSendPutsTheTextBackWithAWord)
{
    chat->setProperty("session", QVariant::fromValue(&ada()));
    service.script("POST", QStringLiteral("/rooms/%1/messages").arg(roomId),
                   FakeRoutes::refuse(500, QStringLiteral("Chat is down")));
    QQuickItem *composer = scene->item(QStringLiteral("composer"));
    composer->setProperty("text", QStringLiteral("the words that must not be lost"));
    scene->settle();
    // The composer empties as the message leaves, before the service answers.
    service.holdAnswers();
    scene->click(scene->item(QStringLiteral("sendMessage")));
    // Checked while the answers are held back. Had the refusal come already, the text would be
    // back in the field and this could not be seen.
    EXPECT_EQ(composer->property("text").toString(), QString());
    service.releaseAnswers();

    ASSERT_TRUE(waitUntil([&] { return scene->item(QStringLiteral("sendError"))->isVisible(); }));
    scene->settle();
    EXPECT_EQ(composer->property("text").toString(), QStringLiteral("the words that must not be lost"));
    save(*scene, QStringLiteral("chat-send-failed"));
}

// The call shown in the floating panel hides the main window, not the chat
// inside it: the chat is unread again, so the badge and the notification
// still come.
TEST_F(ChatPanelScreens, AHiddenWindowDoesNotReadTheChat)
{
    chat->setProperty("session", QVariant::fromValue(&ada()));
    scene->settle();
    ASSERT_TRUE(ada().chat()->isReading());

    scene->window().hide();
    scene->settle();
    EXPECT_FALSE(ada().chat()->isReading());
    // The panel item is as visible as before and only its window is hidden, so the line counts as
    // unread because of the window alone.
    appendAs("h1", "bo-id", "Bo", QStringLiteral("are you there?"), QDateTime::currentDateTime());
    EXPECT_EQ(ada().chat()->unreadCount(), 1);

    // Showing the window again reads what came in meanwhile, without the session being set anew.
    scene->window().show();
    scene->settle();
    EXPECT_TRUE(ada().chat()->isReading());
    EXPECT_EQ(ada().chat()->unreadCount(), 0);
}

} // namespace
