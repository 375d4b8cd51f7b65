/*
 * Builds each photo state as a whole value: every factory starts from a default idle state and
 * sets only what its kind needs, so no photo or flag is carried over from the state before.
 */
#include "call/BubbleShot.h"

BubbleShotState BubbleShotState::countdown(int remaining)
{
    BubbleShotState state;
    state.m_kind = Kind::countdown;
    state.m_remaining = remaining;
    return state;
}

BubbleShotState BubbleShotState::review(const BubbleShot &shot, bool isSaving, bool hasFailed)
{
    BubbleShotState state;
    state.m_kind = Kind::review;
    state.m_shot = shot;
    state.m_isSaving = isSaving;
    state.m_hasFailed = hasFailed;
    return state;
}

BubbleShotState BubbleShotState::saved()
{
    BubbleShotState state;
    state.m_kind = Kind::saved;
    return state;
}

BubbleShotState BubbleShotState::captureFailed()
{
    BubbleShotState state;
    state.m_kind = Kind::captureFailed;
    return state;
}

QString BubbleShotState::kindName() const
{
    switch (m_kind) {
    case Kind::idle: break;
    case Kind::countdown: return QStringLiteral("countdown");
    case Kind::review: return QStringLiteral("review");
    case Kind::saved: return QStringLiteral("saved");
    case Kind::captureFailed: return QStringLiteral("captureFailed");
    }
    return QStringLiteral("idle");
}

// The guard also makes the dereference of m_shot valid: review() is the one factory that fills it,
// so any other kind comes back unchanged.
BubbleShotState BubbleShotState::withSaving(bool isSaving, bool hasFailed) const
{
    if (!isReview()) {
        return *this;
    }
    return review(*m_shot, isSaving, hasFailed);
}
