#include "call/CallSession.h"
#include "platform/mediaroom/MediaRoomError.h"
#include "service/APIError.h"
#include "service/KnockSchedule.h"

#include <algorithm>

namespace {

// A refusal that another attempt cannot change: one of the service's
// refusal codes, or a refused sign-in, permission or room. Anything else (no
// answer at all, a server in trouble) may pass with time.
std::optional<CallEndReason> finalRefusal(const APIError &error)
{
    const std::optional<QString> code = error.refusalCode();
    const int status = error.status();
    if (code || status == 401 || status == 403 || status == 404) {
        return CallEndReason(code, error.message());
    }
    return std::nullopt;
}

} // namespace

void CallSession::startKnocking(const std::optional<QString> &roomId)
{
    if (!roomId) {
        setState(CallState::failed(CallEndReason::Kind::roomLockedNoRetry));
        return;
    }
    knockLoop(QPointer(this), *roomId, ++m_knockGeneration);
}

void CallSession::knockAnswered(bool approved)
{
    if (m_state.kind() == CallState::Kind::knocking && !approved) {
        ++m_knockGeneration;
        setState(CallState::failed(CallEndReason::Kind::knockDeclined));
    }
}

void CallSession::cancelKnocking()
{
    ++m_knockGeneration;
    if (m_state.kind() == CallState::Kind::knocking) {
        setState(CallState::Kind::idle);
    }
}

// The grant is asked for every interval; before every fifth try the knock
// goes out again, so people who joined the room since hear it too.
QCoro::Task<> CallSession::knockLoop(QPointer<CallSession> self, QString roomId, quint64 generation)
{
    const WorkspacesAPI api = self->m_api;
    const Sleeper sleep = self->m_sleep;
    constexpr quint64 CallSession::*counter = &CallSession::m_knockGeneration;

    QCoro::Task<bool> knocking = knock(api, roomId, false);
    bool delivered = co_await std::move(knocking);
    if (!isCurrent(self, counter, generation)) {
        co_return;
    }
    self->setState(CallState::knocking(roomId, delivered));
    for (int attempt = 0;; ++attempt) {
        QCoro::Task<> waiting = sleep(kKnockInterval);
        co_await std::move(waiting);
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        if (attempt != 0 && (attempt + 1) % KnockSchedule::retriesPerKnock == 0) {
            QCoro::Task<bool> knockingAgain = knock(api, roomId, delivered);
            delivered = co_await std::move(knockingAgain);
            if (!isCurrent(self, counter, generation)) {
                co_return;
            }
            self->setState(CallState::knocking(roomId, delivered));
        }
        std::optional<LiveKitGrant> grant;
        try {
            QCoro::Task<LiveKitGrant> fetching = api.livekitToken(roomId);
            grant = co_await std::move(fetching);
        } catch (const std::exception &) {
        }
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        if (grant) {
            QCoro::Task<> connecting = connectAdmitted(self, *grant, generation);
            co_await std::move(connecting);
            co_return;
        }
    }
}

// Whether the knock reached anybody; a failed knock keeps the last answer.
QCoro::Task<bool> CallSession::knock(WorkspacesAPI api, QString roomId, bool previous)
{
    try {
        QCoro::Task<KnockResult> knocking = api.knock(roomId);
        const KnockResult result = co_await std::move(knocking);
        co_return result.delivered;
    } catch (const std::exception &) {
    }
    co_return previous;
}

// Once admitted nothing runs any more to move the state on, so a connection
// that fails ends the call rather than leaving it knocking. Until the room is
// in the call the knock can still be cancelled or declined.
QCoro::Task<> CallSession::connectAdmitted(QPointer<CallSession> self, LiveKitGrant grant, quint64 generation)
{
    const Generation knock {&CallSession::m_knockGeneration, generation};
    bool failed = false;
    try {
        QCoro::Task<> connecting = connectMedia(self, grant, knock);
        co_await std::move(connecting);
    } catch (const std::exception &) {
        failed = true;
    }
    if (failed && isCurrent(self, knock)) {
        self->endJoin(CallEndReason::Kind::couldNotJoin, std::nullopt);
    }
}

void CallSession::startRejoining()
{
    if (!m_grant) {
        setState(CallState::Kind::idle);
        return;
    }
    setRejoining(true);
    setState(CallState::Kind::reconnecting);
    rejoinLoop(QPointer(this), m_grant->roomId, ++m_rejoinGeneration);
}

void CallSession::stopRejoining()
{
    ++m_rejoinGeneration;
    setRejoining(false);
}

// Retries with a growing pause until the call is back, the rejoin is
// stopped or the service refuses for good.
QCoro::Task<> CallSession::rejoinLoop(QPointer<CallSession> self, QString roomId, quint64 generation)
{
    const WorkspacesAPI api = self->m_api;
    const Sleeper sleep = self->m_sleep;
    constexpr quint64 CallSession::*counter = &CallSession::m_rejoinGeneration;

    for (int attempt = 0;; ++attempt) {
        QCoro::Task<> waiting = sleep(rejoinDelay(attempt));
        co_await std::move(waiting);
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        std::optional<CallEndReason> refusal;
        bool connected = false;
        try {
            QCoro::Task<LiveKitGrant> fetching = api.livekitToken(roomId);
            const LiveKitGrant grant = co_await std::move(fetching);
            if (!isCurrent(self, counter, generation)) {
                co_return;
            }
            QCoro::Task<> connecting = connectMedia(self, grant, Generation {counter, generation});
            co_await std::move(connecting);
            connected = true;
        } catch (const APIError &error) {
            refusal = finalRefusal(error);
        } catch (const MediaRoomError &error) {
            // Not even a fresh grant lets us back in.
            if (error.refusal() == MediaDisconnectCause::notPermitted) {
                refusal = CallEndReason::Kind::notPermitted;
            }
        } catch (const std::exception &) {
        }
        if (!isCurrent(self, counter, generation)) {
            co_return;
        }
        if (connected) {
            self->setRejoining(false);
            co_return;
        }
        if (refusal) {
            self->stopRejoining();
            self->endJoin(refusal, std::nullopt);
            co_return;
        }
    }
}

// 0.5 s before the first attempt, then doubling up to 30 s.
std::chrono::milliseconds CallSession::rejoinDelay(int attempt)
{
    return std::min(kFirstRejoinDelay * (1 << std::min(attempt, 6)), kLongestRejoinDelay);
}
