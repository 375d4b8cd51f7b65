/*
 * Follows one call session and derives from it what the call window shows. setSession() connects
 * the session's signals and then brings everything up to date by hand; after that the signals
 * drive the update methods, which mostly emit only when their result changes. Bubble frames are
 * cached by relayout(), while the grid, the side and the shown range are computed on each read
 * from the page, the participant count and the field size. A change to any of those three
 * therefore has to end in relayout(), which announces them all through fieldChanged().
 */
#include "ui/callview/CallViewModel.h"

#include "share/ScreenSharePublisher.h"
#include "ui/callwindow/BubbleFieldLayout.h"
#include "ui/kit/Connections.h"

#include <algorithm>

CallViewModel::CallViewModel(QObject *parent)
    : QObject(parent)
{
}

CallViewModel::LeadNotice CallViewModel::leadNoticeFor(CallState::Kind state, bool isRecording)
{
    if (state == CallState::Kind::reconnecting) {
        return LeadNotice::reconnecting;
    }
    return isRecording ? LeadNotice::recording : LeadNotice::none;
}

void CallViewModel::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    // Without this the previous session would go on driving the view. Any connection added below
    // belongs in the same list, or it would outlive the switch.
    disconnectAll(m_sessionConnections);
    m_session = session;
    if (session) {
        m_sessionConnections = {
            connect(session->roster(), &CallRoster::participantsChanged, this, &CallViewModel::followRoster),
            connect(session->roster(), &CallRoster::screenSharesChanged, this, &CallViewModel::updateStage),
            connect(session, &CallSession::stateChanged, this, &CallViewModel::updateLeadNotice),
            connect(session->recordingAndLock(), &CallRecordingAndLock::isRecordingChanged, this,
                    &CallViewModel::updateLeadNotice),
            connect(session->messages(), &CallMessages::isChatRequestedChanged, this, &CallViewModel::takeChatRequest),
            connect(session->sharePublisher(), &ScreenSharePublisher::lastErrorChanged, this,
                    &CallViewModel::shareErrorChanged),
        };
    }
    // The page clamp follows changes of the count from here on.
    m_shownCount = participantCount();
    emit sessionChanged();
    emit shareErrorChanged();
    // The new session need not emit anything on being set, so its present state is read here. With
    // a null session the same calls clear the stage and the notice and lay out zero participants.
    updateStage();
    updateLeadNotice();
    relayout();
    // A request raised while no view was there waits for this one.
    takeChatRequest();
}

void CallViewModel::setFieldSize(QSizeF size)
{
    if (size != m_fieldSize) {
        m_fieldSize = size;
        relayout();
    }
}

void CallViewModel::setChatOpen(bool isOpen)
{
    if (isOpen != m_isChatOpen) {
        m_isChatOpen = isOpen;
        emit isChatOpenChanged();
    }
}

QString CallViewModel::leadNotice() const
{
    switch (m_leadNotice) {
    case LeadNotice::reconnecting: return QStringLiteral("reconnecting");
    case LeadNotice::recording: return QStringLiteral("recording");
    case LeadNotice::none: break;
    }
    return {};
}

QString CallViewModel::shareError() const
{
    // Read from the publisher on each call and not cached, so shareErrorChanged() is the only sign
    // that the text may differ.
    return m_session ? m_session->sharePublisher()->lastErrorText() : QString();
}

int CallViewModel::columns() const
{
    return BubbleFieldLayout::shapeForPage(participantCount(), m_page).columns;
}

int CallViewModel::rows() const
{
    return BubbleFieldLayout::shapeForPage(participantCount(), m_page).rows;
}

double CallViewModel::side() const
{
    return BubbleFieldLayout::bubbleSide(m_fieldSize, BubbleFieldLayout::shapeForPage(participantCount(), m_page));
}

int CallViewModel::shownBegin() const
{
    return BubbleFieldLayout::range(m_page, participantCount()).begin;
}

int CallViewModel::shownEnd() const
{
    return BubbleFieldLayout::range(m_page, participantCount()).end;
}

QRectF CallViewModel::bubbleFrame(int index) const
{
    const BubbleFieldLayout::Range shown = BubbleFieldLayout::range(m_page, participantCount());
    // The last test covers a read that comes after the roster has grown but before relayout() has
    // run, when the live count can reach past the cached frames.
    if (index < shown.begin || index >= shown.end || index - shown.begin >= m_frames.size()) {
        return {};
    }
    return m_frames.at(index - shown.begin);
}

int CallViewModel::participantCount() const
{
    return m_session ? static_cast<int>(m_session->roster()->participants().size()) : 0;
}

// The page never moves forward by itself; it only falls back when the
// party shrinks below it.
void CallViewModel::followRoster()
{
    const int count = participantCount();
    if (count != m_shownCount) {
        m_shownCount = count;
        // If the page is 2 and the smaller party's last page is 1, the page becomes 1; if more
        // pages appear, it stays where it is.
        m_page = std::min(m_page, BubbleFieldLayout::lastPage(count));
    }
    // Runs even when the count is unchanged, so each roster signal raises fieldRevision.
    relayout();
}

void CallViewModel::takeChatRequest()
{
    if (!m_session || !m_session->messages()->isChatRequested()) {
        return;
    }
    setChatOpen(true);
    // Taking the request back lets a later one count as a change again. If this signals back into
    // the method, the check at the top ends the second call.
    m_session->messages()->setChatRequested(false);
}

void CallViewModel::updateStage()
{
    // Only the first share to start and the last to end change this; shares in between emit
    // nothing.
    const bool showsStage = m_session && !m_session->roster()->screenShares().isEmpty();
    if (showsStage != m_showsStage) {
        m_showsStage = showsStage;
        emit showsStageChanged();
    }
}

void CallViewModel::updateLeadNotice()
{
    // Both the state and the recording signal lead here, since either can change which notice
    // wins. When a reconnect ends during a recording, the notice goes from reconnecting to
    // recording.
    const LeadNotice lead = m_session
        ? leadNoticeFor(m_session->state().kind(), m_session->recordingAndLock()->isRecording())
        : LeadNotice::none;
    if (lead != m_leadNotice) {
        m_leadNotice = lead;
        emit leadNoticeChanged();
    }
}

void CallViewModel::relayout()
{
    // The frames and the revision are updated before the signal, so bindings that call
    // bubbleFrame() in response read the new layout.
    m_frames = BubbleFieldLayout::frames(m_fieldSize, participantCount(), m_page);
    ++m_fieldRevision;
    emit fieldChanged();
}
