#include "platform/livekit/ReconnectPolicy.h"

using namespace std::chrono_literals;

namespace {

constexpr int kJoinsForMedia = 4;
// A join in which no way to the server answered at all is tried once more
// (a path that came up a moment late), not until every retry has run out: the
// user hears at once that the network lets no call through.
constexpr int kJoinsWithoutARoute = 2;

} // namespace

QList<std::chrono::milliseconds> ReconnectPolicy::defaultRejoinWaits()
{
    return {0ms, 1000ms, 2000ms, 4000ms, 8000ms};
}

ReconnectPolicy::ReconnectPolicy(QList<std::chrono::milliseconds> rejoinWaits)
    : m_rejoinWaits(std::move(rejoinWaits))
{
}

ReconnectPolicy::Step ReconnectPolicy::next(const Situation &situation) const
{
    switch (situation.setback) {
    case Setback::signallingLost:
        return situation.sessionKept ? Step {.action = Step::Action::resume} : rejoinOrGiveUp(0);
    case Setback::transportLost:
    case Setback::resumeFailed: return rejoinOrGiveUp(0);
    case Setback::rejoinFailed: break;
    case Setback::joinMediaFailed: {
        const bool noRoute = situation.failure && situation.failure->kind() == MediaRoomError::Kind::blocked;
        return situation.failedRejoins < (noRoute ? kJoinsWithoutARoute : kJoinsForMedia)
            ? Step {.action = Step::Action::rejoin}
            : Step {.action = Step::Action::giveUp};
    }
    }
    if (situation.failure && situation.failure->kind() == MediaRoomError::Kind::refused) {
        return afterRefusal(*situation.failure, situation.failedRejoins);
    }
    return rejoinOrGiveUp(situation.failedRejoins);
}

// A full server or a join that failed on its side may pass; being removed,
// the room gone or another connection with our identity will not.
ReconnectPolicy::Step ReconnectPolicy::afterRefusal(const MediaRoomError &refusal, int failedRejoins) const
{
    const MediaDisconnectCause cause = refusal.refusal().value_or(MediaDisconnectCause::joinFailure);
    switch (cause) {
    case MediaDisconnectCause::joinFailure:
    case MediaDisconnectCause::serverBusy:
    case MediaDisconnectCause::connectionLost: return rejoinOrGiveUp(failedRejoins);
    case MediaDisconnectCause::notPermitted:
        // The newest token the server handed out no longer passes (it ran
        // out during a long call): this is no verdict on the call, whoever
        // granted it asks the service for a fresh one.
        return Step {.action = Step::Action::giveUp, .cause = MediaDisconnectCause::joinFailure};
    case MediaDisconnectCause::duplicateIdentity:
    case MediaDisconnectCause::serverShutdown:
    case MediaDisconnectCause::participantRemoved:
    case MediaDisconnectCause::roomDeleted:
    case MediaDisconnectCause::stateMismatch:
    case MediaDisconnectCause::other: break;
    }
    return Step {.action = Step::Action::giveUp, .cause = cause};
}

ReconnectPolicy::Step ReconnectPolicy::rejoinOrGiveUp(int failedRejoins) const
{
    if (failedRejoins < m_rejoinWaits.size()) {
        return Step {.action = Step::Action::rejoin, .wait = m_rejoinWaits.at(failedRejoins)};
    }
    return Step {.action = Step::Action::giveUp, .cause = MediaDisconnectCause::connectionLost};
}
