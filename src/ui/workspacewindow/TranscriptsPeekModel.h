#pragma once

#include "transcripts/Transcript.h"
#include "ui/workspacewindow/TranscriptRowsModel.h"
#include "ui/workspacewindow/TranscriptViewInputs.h"
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// The sidebar's list of a workspace's recent transcripts. It loads once,
// when the view asks; nothing reloads it while it stays on screen. Each row
// copies its transcript or summary straight to the clipboard.
class TranscriptsPeekModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WorkspaceScreenModel *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // The list keeps its rows when this changes; copies and the link use it.
    Q_PROPERTY(QString workspaceId READ workspaceId WRITE setWorkspaceId NOTIFY workspaceIdChanged)
    // "loading", "error", "empty" or "rows": the first that holds.
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString error READ error NOTIFY contentChanged)
    Q_PROPERTY(TranscriptRowsModel *rows READ rows CONSTANT)

public:
    static constexpr int kLimit = 20;
    static constexpr std::chrono::milliseconds kCopiedDuration {2000};
    static const QString kLoadFailed;

    explicit TranscriptsPeekModel(QObject *parent = nullptr);

    // Set once, by the view; the window's inputs and its open action.
    WorkspaceScreenModel *screen() const { return m_screen; }
    void setScreen(WorkspaceScreenModel *screen);
    // Set once, where no screen is given.
    void setInputs(TranscriptViewInputs inputs);
    std::function<void(const Transcript &)> onOpen;

    const QString &workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(const QString &workspaceId);
    QString content() const;
    const QString &error() const { return m_error; }
    TranscriptRowsModel *rows() { return &m_rows; }
    bool isLoading() const { return m_isLoading; }

    // The service's web page of all transcripts of the workspace.
    static QString seeAllAddress(const QUrl &webBaseURL, const QString &workspaceId);

    Q_INVOKABLE void load();
    Q_INVOKABLE void open(const QString &transcriptId);
    // kind: "transcript" or "summary".
    Q_INVOKABLE void copy(const QString &transcriptId, const QString &kind);
    Q_INVOKABLE void openSeeAll();

signals:
    void screenChanged();
    void workspaceIdChanged();
    void contentChanged();

private:
    static QCoro::Task<> fetch(QPointer<TranscriptsPeekModel> self, TranscriptViewInputs inputs, QString workspaceId,
                               quint64 generation);
    static QCoro::Task<> copyInto(QPointer<TranscriptsPeekModel> self, TranscriptViewInputs inputs, QString workspaceId,
                                  Transcript transcript, TranscriptCopyKind kind);
    void show(const QList<Transcript> &transcripts);
    void relabel();
    TranscriptRow rowFor(const Transcript &transcript) const;
    void finishCopy(const QString &key, std::optional<TranscriptCopyKind> copied);

    QPointer<WorkspaceScreenModel> m_screen;
    std::optional<TranscriptViewInputs> m_inputs;
    QString m_workspaceId;
    bool m_isLoading = true;
    bool m_hasLoaded = false;
    // Moves on with every load, so that an answer for another workspace is dropped.
    quint64 m_generation = 0;
    QString m_error;
    TranscriptRowsModel m_rows;
};
