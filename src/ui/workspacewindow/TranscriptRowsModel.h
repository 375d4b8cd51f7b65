#pragma once

#include "transcripts/Transcript.h"
#include "ui/kit/KeyedRowsModel.h"
#include "ui/workspacewindow/TranscriptCopyText.h"

#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

// One row of the transcripts list: the transcript, its texts in the language
// in force, and the state of its copy buttons.
struct TranscriptRow
{
    QString key;
    Transcript transcript;
    QString subtitle;
    QString transcriptCopyLabel;
    QString summaryCopyLabel;
    std::optional<TranscriptCopyKind> copying;
    std::optional<TranscriptCopyKind> copied;
    bool failed = false;

    bool operator==(const TranscriptRow &) const = default;
};

class TranscriptRowsModel : public KeyedRowsModel<TranscriptRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The transcripts list owns its rows.")

public:
    enum Role {
        transcriptIdRole = Qt::UserRole + 1,
        roomNameRole,
        subtitleRole,
        hasSummaryRole,
        transcriptCopyLabelRole,
        summaryCopyLabelRole,
        // "transcript", "summary" or empty.
        copyingRole,
        copiedRole,
        failedRole,
    };

    using KeyedRowsModel::KeyedRowsModel;
    using KeyedRowsModel::setRows;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const TranscriptRow *row(const QString &key) const;
    // Changes the row of that key, when it is still listed.
    void update(const QString &key, const std::function<void(TranscriptRow &)> &change);

    static QString kindName(const std::optional<TranscriptCopyKind> &kind);
};
