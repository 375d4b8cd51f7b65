/*
 * Asks the service to start or stop recording and to lock or unlock the room, and separately takes
 * the actual state from the room's metadata. A request only raises its busy flag and, on failure,
 * emits a notice; `applyRoomMetadata` is what moves the recording and lock values. The two kinds
 * of request have separate busy flags and can overlap. Both share a call generation, which
 * `endCall` advances so that answers arriving later are ignored.
 */
#include "call/CallRecordingAndLock.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "service/APIError.h"
#include "service/RoomLockMetadata.h"
#include "service/RoomRecordingMetadata.h"

#include <utility>

namespace {

// Turns empty metadata into an absent value for the parsers.
std::optional<QString> presentMetadata(const QString &metadata)
{
    return metadata.isEmpty() ? std::nullopt : std::optional(metadata);
}

} // namespace

CallRecordingAndLock::CallRecordingAndLock(WorkspacesAPI api, const Localization &localization, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_localization(localization)
{
}

QCoro::Task<> CallRecordingAndLock::setRecording(std::optional<LiveKitGrant> grant, bool recording)
{
    // The coroutine is static and holds a guarded pointer, so its frame can outlast this object
    // and notice that it is gone.
    return changingRecording(QPointer(this), std::move(grant), recording);
}

QCoro::Task<> CallRecordingAndLock::setLocked(std::optional<LiveKitGrant> grant, bool locked)
{
    return changingLock(QPointer(this), std::move(grant), locked);
}

// The recording flag itself changes only when the room's metadata says so.
QCoro::Task<> CallRecordingAndLock::changingRecording(QPointer<CallRecordingAndLock> self,
                                                      std::optional<LiveKitGrant> grant, bool recording)
{
    // self needs no null check here: a QCoro task runs at once up to its first suspension, while
    // the caller's object still exists. The busy flag turns away a second request until the first
    // has ended.
    if (!grant || !grant->canRecord || self->m_isChangingRecording) {
        co_return;
    }
    const quint64 call = self->m_callGeneration;
    // A copy in the coroutine's frame, usable even if this object is destroyed during the request.
    const WorkspacesAPI api = self->m_api;
    self->setIsChangingRecording(true);
    std::optional<RequestFailure> failure;
    try {
        QCoro::Task<RecordingResult> asking = api.setRecording(recording, grant->roomId);
        co_await std::move(asking);
    } catch (const std::exception &error) {
        // Only kept for now, since the notice must wait until the call is known to be the same
        // one.
        failure = RequestFailure::of(error);
    }
    // Leaves the busy flag alone on purpose: endCall has already lowered it, and by now it may
    // belong to a request of the next call. A request begun at generation 4 finds 5 after endCall
    // and stops here.
    if (!isCurrent(self, call)) {
        co_return;
    }
    if (failure) {
        emit self->requestFailed(self->noticeFor(*failure,
                                                 recording ? QStringLiteral("room.recording.couldNotStart")
                                                           : QStringLiteral("room.recording.couldNotStop")));
    }
    self->setIsChangingRecording(false);
}

// Like the recording, the lock is learnt from the room's metadata.
QCoro::Task<> CallRecordingAndLock::changingLock(QPointer<CallRecordingAndLock> self, std::optional<LiveKitGrant> grant,
                                                 bool locked)
{
    if (!grant || !grant->canLock || self->m_isChangingLock) {
        co_return;
    }
    const quint64 call = self->m_callGeneration;
    const WorkspacesAPI api = self->m_api;
    self->setIsChangingLock(true);
    std::optional<RequestFailure> failure;
    try {
        QCoro::Task<> asking = api.setRoomLock(grant->roomId, locked);
        co_await std::move(asking);
    } catch (const std::exception &error) {
        failure = RequestFailure::of(error);
        // Logged before the check below, so a failure is recorded even when its call has ended and
        // no notice follows.
        Log::write(Log::Category::call, QStringLiteral("lock failed: ") + failure->description);
    }
    if (!isCurrent(self, call)) {
        co_return;
    }
    if (failure) {
        emit self->requestFailed(self->noticeFor(
            *failure, locked ? QStringLiteral("room.lock.couldNotLock") : QStringLiteral("room.lock.couldNotUnlock")));
    }
    self->setIsChangingLock(false);
}

bool CallRecordingAndLock::isCurrent(const QPointer<CallRecordingAndLock> &self, quint64 call)
{
    return self && self->m_callGeneration == call;
}

CallRecordingAndLock::RequestFailure CallRecordingAndLock::RequestFailure::of(const std::exception &error)
{
    // Only an APIError carries words meant for the user; for other exceptions the text stays in
    // the description and the notice falls back to a localized one.
    if (const auto *refusal = dynamic_cast<const APIError *>(&error)) {
        return {refusal->message(), refusal->message()};
    }
    return {QString::fromUtf8(error.what()), std::nullopt};
}

QString CallRecordingAndLock::noticeFor(const RequestFailure &failure, const QString &fallbackKey) const
{
    return failure.serviceMessage.value_or(m_localization.text(fallbackKey));
}

void CallRecordingAndLock::endCall()
{
    // Advanced before the flags drop, so a listener that starts a new request on their signals
    // already gets the new generation. The recording and lock values themselves are not reset
    // here.
    ++m_callGeneration;
    setIsChangingRecording(false);
    setIsChangingLock(false);
}

void CallRecordingAndLock::applyRoomMetadata(const QString &metadata)
{
    const auto [isLocked, lockedBy] = RoomLockMetadata::parse(presentMetadata(metadata));
    setIsLocked(isLocked);
    setLockedByName(lockedBy.value_or(QString()));
    const auto [isRecording, startedBy] = RoomRecordingMetadata::parse(presentMetadata(metadata));
    // Set before the flag, so whoever reacts to the recording change or its cue already finds the
    // matching name.
    setRecordingStartedByName(startedBy.value_or(QString()));
    applyRecordingFlag(isRecording);
}

void CallRecordingAndLock::applyRecordingFlag(bool isRecording)
{
    // Marked as read before the early return, so a first reading that changes nothing still
    // counts. Joining a room already being recorded turns the flag on silently; the next reading
    // without a recording then asks for the stop cue.
    const bool hadReadFlag = std::exchange(m_hasReadRecordingFlag, true);
    if (isRecording == m_isRecording) {
        return;
    }
    setIsRecording(isRecording);
    if (hadReadFlag) {
        emit cueRequested(isRecording ? CallCue::recordingStarted : CallCue::recordingStopped);
    }
}

void CallRecordingAndLock::setIsLocked(bool isLocked)
{
    // This and the setters below store the value before emitting, so listeners read the new one,
    // and stay silent when nothing changed, as metadata may repeat the same state.
    if (isLocked != m_isLocked) {
        m_isLocked = isLocked;
        emit isLockedChanged();
    }
}

void CallRecordingAndLock::setLockedByName(const QString &name)
{
    if (name != m_lockedByName) {
        m_lockedByName = name;
        emit lockedByNameChanged();
    }
}

void CallRecordingAndLock::setIsRecording(bool isRecording)
{
    if (isRecording != m_isRecording) {
        m_isRecording = isRecording;
        emit isRecordingChanged();
    }
}

void CallRecordingAndLock::setRecordingStartedByName(const QString &name)
{
    if (name != m_recordingStartedByName) {
        m_recordingStartedByName = name;
        emit recordingStartedByNameChanged();
    }
}

void CallRecordingAndLock::setIsChangingRecording(bool isChanging)
{
    // The flag is also what changingRecording checks to refuse overlapping requests, so it must be
    // lowered on each path that ends a request of the current call.
    if (isChanging != m_isChangingRecording) {
        m_isChangingRecording = isChanging;
        emit isChangingRecordingChanged();
    }
}

void CallRecordingAndLock::setIsChangingLock(bool isChanging)
{
    if (isChanging != m_isChangingLock) {
        m_isChangingLock = isChanging;
        emit isChangingLockChanged();
    }
}
