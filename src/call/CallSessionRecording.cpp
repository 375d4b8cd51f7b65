#include "call/CallSession.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "service/APIError.h"

QCoro::Task<> CallSession::setRecording(bool recording)
{
    return changingRecording(QPointer(this), recording);
}

QCoro::Task<> CallSession::setLocked(bool locked)
{
    return changingLock(QPointer(this), locked);
}

// The recording flag itself changes only when the room's metadata says so.
// An answer that comes once the call is over belongs to no call: the end of
// the call has already let go of the request.
QCoro::Task<> CallSession::changingRecording(QPointer<CallSession> self, bool recording)
{
    if (!self->m_grant || !self->m_grant->canRecord || self->m_isChangingRecording) {
        co_return;
    }
    const Generation call = *self->currentCall();
    const WorkspacesAPI api = self->m_api;
    const QString roomId = self->m_grant->roomId;
    self->setIsChangingRecording(true);
    std::optional<RequestFailure> failure;
    try {
        QCoro::Task<RecordingResult> asking = api.setRecording(recording, roomId);
        co_await std::move(asking);
    } catch (const std::exception &error) {
        failure = RequestFailure::of(error);
    }
    if (!isCurrent(self, call)) {
        co_return;
    }
    if (failure) {
        self->setDeviceNotice(self->noticeFor(*failure,
                                              recording ? QStringLiteral("room.recording.couldNotStart")
                                                        : QStringLiteral("room.recording.couldNotStop")));
    }
    self->setIsChangingRecording(false);
}

// Like the recording, the lock is learnt from the room's metadata.
QCoro::Task<> CallSession::changingLock(QPointer<CallSession> self, bool locked)
{
    if (!self->m_grant || !self->m_grant->canLock || self->m_isChangingLock) {
        co_return;
    }
    const Generation call = *self->currentCall();
    const WorkspacesAPI api = self->m_api;
    const QString roomId = self->m_grant->roomId;
    self->setIsChangingLock(true);
    std::optional<RequestFailure> failure;
    try {
        QCoro::Task<> asking = api.setRoomLock(roomId, locked);
        co_await std::move(asking);
    } catch (const std::exception &error) {
        failure = RequestFailure::of(error);
        Log::write(Log::Category::call, QStringLiteral("lock failed: ") + failure->description);
    }
    if (!isCurrent(self, call)) {
        co_return;
    }
    if (failure) {
        self->setDeviceNotice(self->noticeFor(
            *failure, locked ? QStringLiteral("room.lock.couldNotLock") : QStringLiteral("room.lock.couldNotUnlock")));
    }
    self->setIsChangingLock(false);
}

CallSession::RequestFailure CallSession::RequestFailure::of(const std::exception &error)
{
    if (const auto *refusal = dynamic_cast<const APIError *>(&error)) {
        return {refusal->message(), refusal->message()};
    }
    return {QString::fromUtf8(error.what()), std::nullopt};
}

// The service's own words when it gave a reason, a text of ours otherwise.
QString CallSession::noticeFor(const RequestFailure &failure, const QString &fallbackKey) const
{
    return failure.serviceMessage.value_or(m_localization.text(fallbackKey));
}
