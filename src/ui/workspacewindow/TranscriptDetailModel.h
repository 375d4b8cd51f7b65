#pragma once

#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDetail.h"
#include "ui/workspacewindow/TranscriptCopyText.h"
#include "ui/workspacewindow/TranscriptTurnsModel.h"
#include "ui/workspacewindow/TranscriptViewInputs.h"
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

#include <optional>

class CopyFeedback;

// The transcript detail dialog: one transcript of the selected workspace,
// fetched once when the dialog opens, with its turns and summary, the copy of
// the tab shown and the download into the Downloads folder. Until the detail
// arrives everything comes from the list entry.
class TranscriptDetailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Set once, by the view: the screen's opened transcript and workspace.
    Q_PROPERTY(WorkspaceScreenModel *screen READ screen WRITE setScreen NOTIFY textsChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY textsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY textsChanged)
    Q_PROPERTY(QString participantNames READ participantNames NOTIFY textsChanged)
    // The participants whose avatars show, first on top.
    Q_PROPERTY(QStringList avatarNames READ avatarNames NOTIFY textsChanged)
    // "loading", "failed" or "detail".
    Q_PROPERTY(QString body READ body NOTIFY loadChanged)
    // "transcript" or "summary".
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(TranscriptTurnsModel *turns READ turns CONSTANT)
    Q_PROPERTY(bool showsSummary READ showsSummary NOTIFY loadChanged)
    Q_PROPERTY(QString overview READ overview NOTIFY loadChanged)
    // Each {heading, isOurs, points}: the topics, then decisions and action items.
    Q_PROPERTY(QVariantList summarySections READ summarySections NOTIFY textsChanged)
    Q_PROPERTY(QString summaryUnavailable READ summaryUnavailable NOTIFY textsChanged)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY loadChanged)
    Q_PROPERTY(bool didCopy READ didCopy NOTIFY didCopyChanged)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY textsChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY downloadChanged)
    // Empty until a download succeeded.
    Q_PROPERTY(QString savedTo READ savedTo NOTIFY downloadChanged)
    // Why the last download saved nothing; empty when it did, or while one runs.
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY downloadChanged)

public:
    static constexpr int kShownAvatars = 5;
    enum class Body { loading, failed, detail };

    explicit TranscriptDetailModel(QObject *parent = nullptr);

    WorkspaceScreenModel *screen() const { return m_screen; }
    void setScreen(WorkspaceScreenModel *screen);
    // Shows the transcript and starts the one load; once, where no screen
    // is given.
    void start(TranscriptViewInputs inputs, QString workspaceId, Transcript transcript);

    QString heading() const;
    QString subtitle() const;
    QString participantNames() const { return participantNames(m_transcript.participants); }
    QStringList avatarNames() const;
    Body bodyKind() const;
    QString body() const;
    QString tab() const;
    void setTab(const QString &tab);
    TranscriptTurnsModel *turns() { return &m_turns; }
    bool showsSummary() const;
    QString overview() const;
    QVariantList summarySections() const;
    QString summaryUnavailable() const;
    bool canCopy() const { return m_detail.has_value(); }
    bool didCopy() const;
    bool canDownload() const { return m_transcript.downloadable; }
    bool isDownloading() const { return m_isDownloading; }
    const QString &savedTo() const { return m_savedTo; }
    const QString &downloadError() const { return m_downloadError; }
    const std::optional<TranscriptDetail> &detail() const { return m_detail; }

    // The room, the start and the length or the in-progress text, by " · ".
    static QString subtitle(const Transcript &transcript, const Localization &l, const QLocale &locale);
    static QString participantNames(const QList<Transcript::Participant> &participants);
    static QString summaryUnavailable(const TranscriptDetail &detail, const Localization &l);

    Q_INVOKABLE void copyCurrentTab();
    Q_INVOKABLE void download();
    Q_INVOKABLE void revealSavedFile();

signals:
    void textsChanged();
    void loadChanged();
    void tabChanged();
    void didCopyChanged();
    void downloadChanged();

private:
    static QCoro::Task<> load(QPointer<TranscriptDetailModel> self, TranscriptViewInputs inputs, QString workspaceId,
                              QString transcriptId);
    static QCoro::Task<> save(QPointer<TranscriptDetailModel> self, TranscriptViewInputs inputs, QString workspaceId,
                              Transcript transcript);
    QString text(const QString &key) const;
    void finishDownload(const std::optional<QString> &savedTo, const QString &failure);

    QPointer<WorkspaceScreenModel> m_screen;
    std::optional<TranscriptViewInputs> m_inputs;
    QString m_workspaceId;
    Transcript m_transcript;
    std::optional<TranscriptDetail> m_detail;
    bool m_isLoading = true;
    TranscriptCopyKind m_tab = TranscriptCopyKind::transcript;
    CopyFeedback *m_copyFeedback = nullptr;
    bool m_isDownloading = false;
    QString m_savedTo;
    QString m_downloadError;
    TranscriptTurnsModel m_turns;
};
