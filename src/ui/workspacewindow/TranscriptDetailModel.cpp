/*
 * Drives the transcript dialog from the list entry to the fetched detail. Setting the screen leads
 * to start, which keeps the inputs and launches load; load fills the detail and the turns, then
 * signals the view to read its properties again. Copying works on the loaded detail, while
 * downloading needs just the list entry and runs as a second task. Both tasks are static and hold
 * a weak pointer to the model, so they can finish after the dialog has closed.
 */
#include "ui/workspacewindow/TranscriptDetailModel.h"

#include "foundation/Localization.h"
#include "service/APIError.h"
#include "transcripts/TranscriptFile.h"
#include "transcripts/TranscriptText.h"
#include "transcripts/TranscriptsAPI.h"
#include "ui/workspacewindow/CopyFeedback.h"
#include "ui/workspacewindow/WorkspaceScreenModel.h"

#include <QVariantMap>

namespace {

// One map per section, with the keys the view reads; isOurs is true where the heading comes from
// the localized texts and false where it comes from the summary itself.
QVariantMap section(const QString &heading, bool isOurs, const QStringList &points)
{
    return {
        {QStringLiteral("heading"), heading}, {QStringLiteral("isOurs"), isOurs}, {QStringLiteral("points"), points}};
}

} // namespace

TranscriptDetailModel::TranscriptDetailModel(QObject *parent)
    : QObject(parent)
{
}

void TranscriptDetailModel::setScreen(WorkspaceScreenModel *screen)
{
    // A screen that has no inputs or opened transcript yet is ignored without being remembered, so
    // a later call can still succeed.
    if (m_screen || !screen || !screen->inputs() || !screen->openedTranscript()) {
        return;
    }
    m_screen = screen;
    start(TranscriptViewInputs::from(*screen->inputs()), screen->selectedWorkspaceId(), *screen->openedTranscript());
}

void TranscriptDetailModel::start(TranscriptViewInputs inputs, QString workspaceId, Transcript transcript)
{
    // The stored inputs double as the mark that the model has started; a second call changes
    // nothing.
    if (m_inputs) {
        return;
    }
    m_inputs = std::move(inputs);
    m_workspaceId = std::move(workspaceId);
    m_transcript = std::move(transcript);
    m_copyFeedback = new CopyFeedback(m_inputs->sleep, this);
    connect(m_copyFeedback, &CopyFeedback::didCopyChanged, this, &TranscriptDetailModel::didCopyChanged);
    // Headings and status texts are looked up on each read, so a language change needs no more
    // than the signal to refresh them.
    if (m_inputs->localization) {
        connect(m_inputs->localization, &Localization::localeChanged, this, &TranscriptDetailModel::textsChanged);
    }
    // Sent before the load, so the view can show the room name, subtitle and participants from the
    // list entry while the fetch runs.
    emit textsChanged();
    load(this, *m_inputs, m_workspaceId, m_transcript.id);
}

// The parameters are taken by value because the coroutine outlives the call that started it.
// References to the model's members would dangle if the model were destroyed during the wait.
QCoro::Task<> TranscriptDetailModel::load(QPointer<TranscriptDetailModel> self, TranscriptViewInputs inputs,
                                          QString workspaceId, QString transcriptId)
{
    std::optional<TranscriptDetail> detail;
    try {
        detail = co_await TranscriptsAPI(inputs.api).transcriptDetail(workspaceId, transcriptId);
    } catch (const std::exception &) {
        // A failed fetch is not reported in words; the missing detail is what makes bodyKind
        // answer failed.
        detail.reset();
    }
    // The model may have been destroyed during the wait, so nothing of it is touched before this
    // check.
    if (!self) {
        co_return;
    }
    // State and turns are complete before either signal goes out, because the view reads the
    // properties back as soon as it is told.
    self->m_isLoading = false;
    if (detail) {
        self->m_detail = std::move(detail);
        self->m_turns.setTurns(TranscriptText::turns(self->m_detail->segments, TranscriptText::kTurnGapMilliseconds));
    }
    emit self->loadChanged();
    // The heading, the sections and the unavailable text also depend on the detail but notify
    // through this signal.
    emit self->textsChanged();
}

// Without a localization the key itself is returned, so the result is not blank.
QString TranscriptDetailModel::text(const QString &key) const
{
    return m_inputs && m_inputs->localization ? m_inputs->localization->text(key) : key;
}

QString TranscriptDetailModel::heading() const
{
    // A non-empty summary title replaces the room name once the detail is there, whatever the
    // summary's status.
    if (m_detail && m_detail->summary && !m_detail->summary->title.isEmpty()) {
        return m_detail->summary->title;
    }
    return m_transcript.roomName;
}

QString TranscriptDetailModel::subtitle() const
{
    if (!m_inputs || !m_inputs->localization) {
        return m_transcript.roomName;
    }
    return subtitle(m_transcript, *m_inputs->localization, QLocale::system());
}

QString TranscriptDetailModel::subtitle(const Transcript &transcript, const Localization &l, const QLocale &locale)
{
    QStringList parts {transcript.roomName, TranscriptText::startText(transcript.startedAt, locale)};
    if (transcript.status == Transcript::Status::inProgress) {
        // A running transcript gets this text in place of a length.
        parts.append(l.text(QStringLiteral("workspace.transcripts.status.inProgress")));
    } else if (const std::optional<qint64> minutes
               = TranscriptText::durationMinutes(transcript.startedAt, transcript.endedAt)) {
        if (*minutes == 0) {
            parts.append(l.text(QStringLiteral("workspace.transcripts.durationShort")));
        } else if (*minutes < 60) {
            parts.append(l.format(QStringLiteral("workspace.transcripts.durationMinutes"), {*minutes}));
        } else {
            // Whole hours and the remaining minutes: 125 minutes gives "2" and "5".
            parts.append(l.format(QStringLiteral("workspace.transcripts.durationHours"),
                                  {QString::number(*minutes / 60), QString::number(*minutes % 60)}));
        }
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString TranscriptDetailModel::participantNames(const QList<Transcript::Participant> &participants)
{
    QStringList names;
    // QList::first must not be asked for more than the list holds, hence the minimum. With seven
    // participants, five names are joined and " +2" follows.
    for (const Transcript::Participant &participant :
         participants.first(std::min<qsizetype>(participants.size(), kShownAvatars))) {
        names.append(participant.name);
    }
    QString joined = names.join(QStringLiteral(", "));
    if (participants.size() > kShownAvatars) {
        joined += QStringLiteral(" +") + QString::number(participants.size() - kShownAvatars);
    }
    return joined;
}

QStringList TranscriptDetailModel::avatarNames() const
{
    QStringList names;
    for (const Transcript::Participant &participant : m_transcript.participants) {
        if (names.size() == kShownAvatars) {
            break;
        }
        names.append(participant.name);
    }
    return names;
}

TranscriptDetailModel::Body TranscriptDetailModel::bodyKind() const
{
    // Tested first because the detail is missing both during the load and after a failed one.
    if (m_isLoading) {
        return Body::loading;
    }
    return m_detail ? Body::detail : Body::failed;
}

QString TranscriptDetailModel::body() const
{
    switch (bodyKind()) {
    case Body::loading: return QStringLiteral("loading");
    case Body::failed: return QStringLiteral("failed");
    case Body::detail: break;
    }
    return QStringLiteral("detail");
}

QString TranscriptDetailModel::tab() const
{
    return m_tab == TranscriptCopyKind::transcript ? QStringLiteral("transcript") : QStringLiteral("summary");
}

void TranscriptDetailModel::setTab(const QString &tab)
{
    // Any value other than "summary" selects the transcript.
    const TranscriptCopyKind next
        = tab == QLatin1String("summary") ? TranscriptCopyKind::summary : TranscriptCopyKind::transcript;
    if (m_tab != next) {
        m_tab = next;
        emit tabChanged();
    }
}

bool TranscriptDetailModel::showsSummary() const
{
    // Both are required: a ready status without a summary shows none, and so does a summary whose
    // status is not ready. overview and summarySections rely on this check before they dereference
    // the detail.
    return m_detail && m_detail->summaryStatus == TranscriptDetail::SummaryStatus::ready && m_detail->summary;
}

QString TranscriptDetailModel::overview() const
{
    return showsSummary() ? m_detail->summary->overview : QString();
}

QVariantList TranscriptDetailModel::summarySections() const
{
    if (!showsSummary()) {
        return {};
    }
    const TranscriptDetail::Summary &summary = *m_detail->summary;
    QVariantList sections;
    for (const TranscriptDetail::Topic &topic : summary.topics) {
        sections.append(section(topic.heading, false, topic.points));
    }
    if (!summary.decisions.isEmpty()) {
        sections.append(
            section(text(QStringLiteral("workspace.transcripts.summary.decisions")), true, summary.decisions));
    }
    if (!summary.actionItems.isEmpty()) {
        QStringList points;
        for (const TranscriptDetail::ActionItem &item : summary.actionItems) {
            // An item with an owner reads "Ann: send the notes"; one without is its text alone.
            points.append(item.owner ? *item.owner + QStringLiteral(": ") + item.text : item.text);
        }
        sections.append(section(text(QStringLiteral("workspace.transcripts.summary.actionItems")), true, points));
    }
    return sections;
}

QString TranscriptDetailModel::summaryUnavailable() const
{
    return m_detail && m_inputs && m_inputs->localization ? summaryUnavailable(*m_detail, *m_inputs->localization)
                                                          : QString();
}

QString TranscriptDetailModel::summaryUnavailable(const TranscriptDetail &detail, const Localization &l)
{
    using Status = TranscriptDetail::SummaryStatus;
    switch (detail.summaryStatus) {
    case Status::pending: return l.text(QStringLiteral("workspace.transcripts.summary.pending"));
    case Status::failed:
        // A missing or empty reason falls back to the plain failure text, so no sentence ends in a
        // blank.
        if (detail.summaryError && !detail.summaryError->isEmpty()) {
            return l.format(QStringLiteral("workspace.transcripts.summary.failedWithReason"), {*detail.summaryError});
        }
        return l.text(QStringLiteral("workspace.transcripts.summary.failed"));
    case Status::disabled: return l.text(QStringLiteral("workspace.transcripts.summary.disabled"));
    case Status::ready: break;
    }
    return {};
}

bool TranscriptDetailModel::didCopy() const
{
    return m_copyFeedback && m_copyFeedback->didCopy();
}

void TranscriptDetailModel::copyCurrentTab()
{
    if (!m_detail || !m_inputs || !m_inputs->localization) {
        return;
    }
    const std::optional<QString> copied = TranscriptCopyText::of(*m_detail, m_tab, *m_inputs->localization);
    // With the summary tab open and no summary there, the clipboard stays as it was and no
    // "copied" feedback appears.
    if (!copied) {
        return;
    }
    if (m_inputs->copyText) {
        m_inputs->copyText(*copied);
    }
    // No null check is needed: start creates the feedback object together with the inputs tested
    // above.
    m_copyFeedback->copied();
}

void TranscriptDetailModel::download()
{
    if (!m_inputs || m_isDownloading || !m_transcript.downloadable) {
        return;
    }
    // The flag blocks a second download until finishDownload clears it. The signal goes out before
    // save, which can run to its end within this call when there is no folder.
    m_isDownloading = true;
    m_downloadError.clear();
    emit downloadChanged();
    save(this, *m_inputs, m_workspaceId, m_transcript);
}

QCoro::Task<> TranscriptDetailModel::save(QPointer<TranscriptDetailModel> self, TranscriptViewInputs inputs,
                                          QString workspaceId, Transcript transcript)
{
    std::optional<QString> savedTo;
    QString failure;
    // An unset callback counts the same as a user without a Downloads folder.
    const QString folder = inputs.downloadsFolder ? inputs.downloadsFolder() : QString();
    try {
        // Without a Downloads folder nothing is saved anywhere else.
        if (folder.isEmpty()) {
            failure = QStringLiteral("There is no Downloads folder to save the transcript in.");
        } else {
            savedTo = co_await TranscriptsAPI(inputs.api).downloadTranscript(workspaceId, transcript, folder);
        }
    } catch (const APIError &error) {
        failure = error.message();
    } catch (const FileSaveError &error) {
        failure = QString::fromUtf8(error.what());
    } catch (const std::exception &) {
        failure.clear();
    }
    // Covers unexpected exceptions and errors with an empty message, so a failed download has a
    // text to show.
    if (!savedTo && failure.isEmpty()) {
        failure = QStringLiteral("Could not save the transcript.");
    }
    if (self) {
        self->finishDownload(savedTo, failure);
    }
}

void TranscriptDetailModel::finishDownload(const std::optional<QString> &savedTo, const QString &failure)
{
    m_isDownloading = false;
    // A failed download also clears the path of an earlier successful one, after which
    // revealSavedFile does nothing.
    m_savedTo = savedTo.value_or(QString());
    m_downloadError = savedTo ? QString() : failure;
    emit downloadChanged();
}

void TranscriptDetailModel::revealSavedFile()
{
    if (m_inputs && m_inputs->revealFile && !m_savedTo.isEmpty()) {
        m_inputs->revealFile(m_savedTo);
    }
}
