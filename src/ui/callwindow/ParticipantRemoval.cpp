/*
 * Mirrors the roster's pending removal as the state of a confirmation and runs the request that
 * carries it out. A new session and the roster's signal both lead to follow(), which takes over
 * the participant and raises the generation. remove() starts the coroutine removing(), which
 * reports back only if the generation is still the one it began with. Closing works through the
 * roster's pending removal rather than on the members here.
 */
#include "ui/callwindow/ParticipantRemoval.h"

ParticipantRemoval::ParticipantRemoval(QObject *parent)
    : QObject(parent)
{
}

std::optional<QString> ParticipantRemoval::messageKey(const std::optional<APIError> &error)
{
    if (!error) {
        return std::nullopt;
    }
    const std::optional<QString> code = error->refusalCode();
    if (code == QLatin1String("notInRoom")) {
        return QStringLiteral("room.participantMenu.removeNotAllowed");
    }
    if (code == QLatin1String("signInRequired")) {
        return QStringLiteral("room.participantMenu.removeSignInRequired");
    }
    if (code == QLatin1String("cannotRemoveCreator")) {
        return QStringLiteral("room.participantMenu.removeCreatorProtected");
    }
    // Reached by any other code and by an error without one, since an empty optional equals none
    // of the codes above.
    return QStringLiteral("room.participantMenu.removeFailed");
}

void ParticipantRemoval::setSession(CallSession *session)
{
    if (session == m_session) {
        return;
    }
    disconnect(m_pendingConnection);
    m_session = session;
    if (session) {
        m_pendingConnection
            = connect(session->roster(), &CallRoster::pendingRemovalChanged, this, &ParticipantRemoval::follow);
    }
    emit sessionChanged();
    // The signal tells only of later changes, but the new session may already hold a pending
    // removal, and a null session has to clear the one shown.
    follow();
}

void ParticipantRemoval::follow()
{
    std::optional<ParticipantMenuModel> pending;
    if (m_session) {
        pending = m_session->roster()->pendingRemoval();
    }
    // An unchanged pending removal must not reset anything, or a running request would lose its
    // state.
    if (pending == m_participant) {
        return;
    }
    m_participant = pending;
    // Outdates a request still running: one started at generation 1 finds 2 on its return and
    // leaves the new confirmation alone.
    ++m_generation;
    setRemoving(false);
    setFailure(std::nullopt);
    emit participantChanged();
}

void ParticipantRemoval::remove()
{
    if (m_isRemoving || !m_session || !m_participant) {
        return;
    }
    setRemoving(true);
    setFailure(std::nullopt);
    // The coroutine gets its own copies and guarded pointers, because this object, the session and
    // m_participant can all change or vanish while it waits.
    removing(QPointer(this), m_session, *m_participant, m_generation);
}

void ParticipantRemoval::close()
{
    if (m_session) {
        m_session->roster()->setPendingRemoval(std::nullopt);
    }
}

QCoro::Task<> ParticipantRemoval::removing(QPointer<ParticipantRemoval> self, QPointer<CallSession> session,
                                           ParticipantMenuModel participant, quint64 generation)
{
    std::optional<APIError> failure;
    try {
        QCoro::Task<> request = session->roster()->removeParticipant(participant.identity);
        co_await std::move(request);
    } catch (const APIError &error) {
        failure = error;
    } catch (const std::exception &error) {
        // Wrapped so that both kinds of exception leave one value to check, which messageKey() can
        // explain as well.
        failure = APIError(0, QString::fromUtf8(error.what()));
    }
    // Only the confirmation that asked is closed: another may have been opened
    // for someone else meanwhile.
    if (!failure && session && session->roster()->pendingRemoval() == participant) {
        session->roster()->setPendingRemoval(std::nullopt);
    }
    // Clearing the pending removal above can itself lead to follow() and raise the generation; the
    // state has then been reset already.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    self->setFailure(failure);
    self->setRemoving(false);
}

void ParticipantRemoval::setRemoving(bool isRemoving)
{
    if (isRemoving != m_isRemoving) {
        m_isRemoving = isRemoving;
        emit isRemovingChanged();
    }
}

void ParticipantRemoval::setFailure(const std::optional<APIError> &failure)
{
    if (failure != m_failure) {
        m_failure = failure;
        emit failureChanged();
    }
}
