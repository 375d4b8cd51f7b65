/*
 * Loads a short list of a workspace's transcripts and turns each into a row that can be opened or
 * copied. Inputs arrive once, through setScreen() or setInputs(). load() then starts the first
 * fetch, and from then on a new workspace id starts another. The network work runs in static
 * coroutines that hold their own copies of what they need and check a weak pointer after each
 * wait, since the model may be gone by then. Rows are changed before contentChanged is emitted,
 * because content() is derived from them.
 */
#include "ui/workspacewindow/TranscriptsPeekModel.h"

#include "foundation/Localization.h"
#include "service/APIError.h"
#include "transcripts/TranscriptText.h"
#include "transcripts/TranscriptsAPI.h"
#include "ui/workspacewindow/WebAddress.h"
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QSet>

// Used when a failure brings no message of its own. It does not come from Localization, so
// relabel() leaves it as it is.
const QString TranscriptsPeekModel::kLoadFailed = QStringLiteral("Could not load transcripts.");

TranscriptsPeekModel::TranscriptsPeekModel(QObject *parent)
    : QObject(parent)
{
}

void TranscriptsPeekModel::setScreen(WorkspaceScreenModel *screen)
{
    // Only the first screen that already has inputs is taken. A call made too early leaves
    // m_screen null, so it can be repeated.
    if (m_screen || !screen || !screen->inputs()) {
        return;
    }
    m_screen = screen;
    // The callback holds a weak pointer, so opening a row after the screen is destroyed does
    // nothing.
    const QPointer<WorkspaceScreenModel> target(screen);
    onOpen = [target](const Transcript &transcript) {
        if (target) {
            target->openTranscript(transcript);
        }
    };
    setInputs(TranscriptViewInputs::from(*screen->inputs()));
    emit screenChanged();
}

void TranscriptsPeekModel::setInputs(TranscriptViewInputs inputs)
{
    // The first inputs win, which also keeps relabel() connected to a single Localization.
    if (m_inputs) {
        return;
    }
    m_inputs = std::move(inputs);
    if (m_inputs->localization) {
        connect(m_inputs->localization, &Localization::localeChanged, this, &TranscriptsPeekModel::relabel);
    }
}

// Another workspace chosen from the tray or by a link while the list shows:
// the rows of the old one must not be copied or opened under the new id.
void TranscriptsPeekModel::setWorkspaceId(const QString &workspaceId)
{
    if (m_workspaceId == workspaceId) {
        return;
    }
    m_workspaceId = workspaceId;
    emit workspaceIdChanged();
    // m_hasLoaded is set only by load(), after it has found inputs, so m_inputs can be
    // dereferenced here. Before the first load only the id is stored, and load() picks it up.
    if (m_hasLoaded) {
        m_rows.setRows({});
        m_error.clear();
        m_isLoading = true;
        emit contentChanged();
        // The raised generation disowns a fetch still under way: if load() started number 1, this
        // one is number 2, and the answer to 1 is dropped when it arrives.
        fetch(this, *m_inputs, m_workspaceId, ++m_generation);
    }
}

QString TranscriptsPeekModel::content() const
{
    // The order matters: an empty row list means "empty" only once loading has ended without an
    // error.
    if (m_isLoading) {
        return QStringLiteral("loading");
    }
    if (!m_error.isEmpty()) {
        return QStringLiteral("error");
    }
    return m_rows.rowCount() == 0 ? QStringLiteral("empty") : QStringLiteral("rows");
}

QString TranscriptsPeekModel::seeAllAddress(const QUrl &webBaseURL, const QString &workspaceId)
{
    return WebAddress::appending(webBaseURL,
                                 {QStringLiteral("workspaces"), workspaceId, QStringLiteral("transcripts")});
}

void TranscriptsPeekModel::load()
{
    // A call without inputs leaves the flag unset, so load() has to be called again once they are
    // there.
    if (!m_inputs || m_hasLoaded) {
        return;
    }
    // Set before the request starts, so a second call while it is pending does nothing. It stays
    // set after a failure too.
    m_hasLoaded = true;
    fetch(this, *m_inputs, m_workspaceId, ++m_generation);
}

// The parameters are taken by value because the coroutine outlives the call: references to the
// model's members could dangle after the wait.
QCoro::Task<> TranscriptsPeekModel::fetch(QPointer<TranscriptsPeekModel> self, TranscriptViewInputs inputs,
                                          QString workspaceId, quint64 generation)
{
    std::optional<QList<Transcript>> transcripts;
    QString error;
    try {
        transcripts = co_await TranscriptsAPI(inputs.api).listTranscripts(workspaceId, kLimit);
    } catch (const APIError &failure) {
        error = failure.message();
    } catch (const std::exception &) {
        error = kLoadFailed;
    }
    // A stale answer returns without touching m_isLoading or the rows, which by now belong to the
    // newer fetch.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    self->m_isLoading = false;
    if (transcripts) {
        self->m_error.clear();
        self->show(*transcripts);
    } else {
        // An empty message still reads as a failure.
        self->m_error = error.isEmpty() ? kLoadFailed : error;
    }
    emit self->contentChanged();
}

void TranscriptsPeekModel::show(const QList<Transcript> &transcripts)
{
    // Rows are told apart by id, and no more are shown than were asked for.
    QList<TranscriptRow> rows;
    QSet<QString> seen;
    for (const Transcript &transcript : transcripts) {
        // The limit counts distinct rows, not received entries: ids a, a, b give the two rows a
        // and b, and the repeated one uses up no place.
        if (rows.size() == kLimit) {
            break;
        }
        if (!seen.contains(transcript.id)) {
            seen.insert(transcript.id);
            rows.append(rowFor(transcript));
        }
    }
    m_rows.setRows(rows);
}

// Replaces only the three localized texts after a change of language. Taking over the whole new
// row would lose the copying, copied and failed marks of a copy in progress.
void TranscriptsPeekModel::relabel()
{
    QList<TranscriptRow> rows = m_rows.rows();
    for (TranscriptRow &row : rows) {
        const TranscriptRow labelled = rowFor(row.transcript);
        row.subtitle = labelled.subtitle;
        row.transcriptCopyLabel = labelled.transcriptCopyLabel;
        row.summaryCopyLabel = labelled.summaryCopyLabel;
    }
    m_rows.setRows(rows);
}

TranscriptRow TranscriptsPeekModel::rowFor(const Transcript &transcript) const
{
    TranscriptRow row;
    row.key = transcript.id;
    row.transcript = transcript;
    const Localization *l = m_inputs ? m_inputs->localization.data() : nullptr;
    // Without a localization the row still has its key and transcript, so it can be found and
    // opened, but its labels stay empty.
    if (!l) {
        return row;
    }
    row.subtitle = transcript.status == Transcript::Status::inProgress
        ? l->text(QStringLiteral("workspace.transcripts.status.inProgress"))
        : TranscriptText::startText(transcript.startedAt, l->foundationLocale());
    row.transcriptCopyLabel = l->format(QStringLiteral("workspace.sidebar.copyTranscript"), {transcript.roomName});
    row.summaryCopyLabel = l->format(transcript.hasSummary ? QStringLiteral("workspace.sidebar.copySummary")
                                                           : QStringLiteral("workspace.sidebar.noSummary"),
                                     {transcript.roomName});
    return row;
}

void TranscriptsPeekModel::open(const QString &transcriptId)
{
    const TranscriptRow *row = m_rows.row(transcriptId);
    if (row && onOpen) {
        onOpen(row->transcript);
    }
}

void TranscriptsPeekModel::copy(const QString &transcriptId, const QString &kind)
{
    const TranscriptRow *row = m_rows.row(transcriptId);
    // An unknown kind becomes nullopt and is refused below, together with an unknown id.
    const std::optional<TranscriptCopyKind> copyKind = kind == QLatin1String("transcript")
        ? std::optional(TranscriptCopyKind::transcript)
        : kind == QLatin1String("summary") ? std::optional(TranscriptCopyKind::summary)
                                           : std::nullopt;
    // One copy at a time in a row; a summary only where there is one.
    if (!m_inputs || !row || !copyKind || row->copying
        || (*copyKind == TranscriptCopyKind::summary && !row->transcript.hasSummary)) {
        return;
    }
    // Copied out before the update, so that the request does not depend on the pointer into the
    // rows.
    const Transcript transcript = row->transcript;
    // Marking the row before the request starts is what makes a second copy() on it return early.
    // An earlier failure mark is cleared at the same time.
    m_rows.update(transcriptId, [&](TranscriptRow &changed) {
        changed.copying = copyKind;
        changed.failed = false;
    });
    copyInto(this, *m_inputs, m_workspaceId, transcript, *copyKind);
}

QCoro::Task<> TranscriptsPeekModel::copyInto(QPointer<TranscriptsPeekModel> self, TranscriptViewInputs inputs,
                                             QString workspaceId, Transcript transcript, TranscriptCopyKind kind)
{
    std::optional<TranscriptDetail> detail;
    try {
        detail = co_await TranscriptsAPI(inputs.api).transcriptDetail(workspaceId, transcript.id);
    } catch (const std::exception &) {
        // A failed request leaves no detail, hence no text, and ends as a failed row through
        // finishCopy().
        detail.reset();
    }
    const std::optional<QString> text
        = detail && inputs.localization ? TranscriptCopyText::of(*detail, kind, *inputs.localization) : std::nullopt;
    // The text reaches the clipboard even when the row has gone meanwhile.
    if (text && inputs.copyText) {
        inputs.copyText(*text);
    }
    // After a change of workspace the rows belong to another list, so the result is not marked on
    // them.
    if (!self || self->m_workspaceId != workspaceId) {
        co_return;
    }
    self->finishCopy(transcript.id, text ? std::optional(kind) : std::nullopt);
    if (!text) {
        co_return;
    }
    // The copied mark stays for kCopiedDuration. The model may be destroyed during this wait as
    // well, hence the second check of self.
    co_await inputs.sleep(kCopiedDuration);
    if (self) {
        self->m_rows.update(transcript.id, [kind](TranscriptRow &row) {
            // Cleared only if it still shows this kind: a summary copied during the wait of a
            // transcript copy keeps its own mark.
            if (row.copied == kind) {
                row.copied.reset();
            }
        });
    }
}

void TranscriptsPeekModel::finishCopy(const QString &key, std::optional<TranscriptCopyKind> copied)
{
    // Clearing copying lets the row accept another copy, whether this one succeeded or failed.
    m_rows.update(key, [copied](TranscriptRow &row) {
        row.copying.reset();
        if (copied) {
            row.copied = copied;
        } else {
            row.failed = true;
        }
    });
}

void TranscriptsPeekModel::openSeeAll()
{
    // With an empty id the address would come out as base/workspaces/transcripts, which names no
    // workspace.
    if (m_inputs && m_inputs->openExternally && !m_workspaceId.isEmpty()) {
        m_inputs->openExternally(QUrl(seeAllAddress(m_inputs->webBaseURL, m_workspaceId)));
    }
}
