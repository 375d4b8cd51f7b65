/*
 * Provides the common ground for tests of the transcript models: one completed transcript in the
 * fake service, and inputs whose side effects end up in plain members. A test passes inputs() to a
 * model, waits with settle() and then reads those members.
 */
#pragma once

#include "fakeservice/FakeTranscriptRoutes.h"
#include "foundation/Localization.h"
#include "service/WorkspacesAPIFixture.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "ui/workspacewindow/TranscriptViewInputs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

// The transcript views against the fake service, with the clipboard, the
// browser and the file manager recorded, copied marks on a manual clock and
// downloads into a temporary folder.
class TranscriptViewsFixture : public WorkspacesAPIFixture
{
protected:
    // The base goes first, since the transcript is added under its workspaceId. `first` points at
    // the fake's own record, so editing it changes later answers.
    void SetUp() override
    {
        WorkspacesAPIFixture::SetUp();
        ASSERT_TRUE(downloads.isValid());
        first = &routes().addCompleted(workspaceId, QStringLiteral("Design sync"),
                                       QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC));
    }

    FakeTranscriptRoutes &routes() { return FakeTranscriptRoutes::of(service); }
    QString transcriptsPath() const
    {
        return QStringLiteral("/workspaces/") + workspaceId + QStringLiteral("/transcripts");
    }

    // The functions hold `this`, so whatever a model leaves running must not call them after the
    // fixture is gone.
    TranscriptViewInputs inputs()
    {
        return {
            api(),
            &localization,
            QUrl(QStringLiteral("https://web.example/app")),
            [this](const QString &text) { clipboard.append(text); },
            [this](const QUrl &address) { opened.append(address); },
            [this](const QString &path) { revealed.append(path); },
            [this] { return downloadsFolder; },
            clock.clock().sleep,
        };
    }

    QStringList savedFiles() const { return QDir(downloads.path()).entryList(QDir::Files); }

    // Waits for the answers of the fake service.
    static void settle(const std::function<bool()> &condition)
    {
        // A timeout marks the test as failed but only leaves this function; the caller goes on.
        ASSERT_TRUE(runUntil(condition, std::chrono::seconds(10)));
    }

    Localization localization {AppLanguage::en};
    ManualClock clock;
    QTemporaryDir downloads;
    // Initialised from `downloads`, so it must stay declared after it. Tests may change it after a
    // model has started.
    QString downloadsFolder = downloads.path();
    QStringList clipboard;
    QList<QUrl> opened;
    QStringList revealed;
    FakeTranscript *first = nullptr;
};
