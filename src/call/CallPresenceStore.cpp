/*
 * Keeps who has a hand up and which reaction each identity shows, and signals when either changes.
 * Incoming payloads go through `apply`, which sets a hand or shows a reaction and starts a timer
 * for it. Timers are not cancelled; a mark per reaction tells a late one that it no longer counts.
 */
#include "call/CallPresenceStore.h"

CallPresenceStore::CallPresenceStore(Sleeper sleep, QObject *parent)
    : QObject(parent)
    , m_sleep(std::move(sleep))
{
}

void CallPresenceStore::apply(const PresencePayload &payload, const QString &identity)
{
    switch (payload.kind) {
    case PresencePayload::Kind::hand: setHandRaised(identity, payload.raised); break;
    case PresencePayload::Kind::reaction: showReaction(identity, payload.emoji); break;
    }
}

void CallPresenceStore::setHandRaised(const QString &identity, bool raised)
{
    if (raised == m_raisedHands.contains(identity)) {
        return;
    }
    if (raised) {
        m_raisedHands.insert(identity);
    } else {
        m_raisedHands.remove(identity);
    }
    emit raisedHandsChanged();
}

// Every reaction restarts the fade, even one that repeats the shown emoji.
void CallPresenceStore::showReaction(const QString &identity, const QString &emoji)
{
    m_reactions.insert(identity, emoji);
    // A reaction at 0 s gets mark 1 and another at 2 s mark 2: the timer ending at 3 s finds 2 and
    // leaves it, the one ending at 5 s removes it.
    const quint64 mark = ++m_lastMark;
    m_reactionMarks.insert(identity, mark);
    emit reactionsChanged();
    expireReaction(QPointer(this), m_sleep, identity, mark);
}

QCoro::Task<> CallPresenceStore::expireReaction(QPointer<CallPresenceStore> self, Sleeper sleep, QString identity,
                                                quint64 mark)
{
    QCoro::Task<> waiting = sleep(kReactionLifetime);
    co_await std::move(waiting);
    // The store may be gone after the wait. A removed identity reads as 0, which no timer carries
    // because marks start at 1.
    if (!self || self->m_reactionMarks.value(identity) != mark) {
        co_return;
    }
    self->m_reactionMarks.remove(identity);
    self->m_reactions.remove(identity);
    emit self->reactionsChanged();
}

void CallPresenceStore::clear()
{
    // Timers still waiting now match nothing. m_lastMark keeps counting, so they cannot match a
    // later reaction either.
    m_reactionMarks.clear();
    if (!m_raisedHands.isEmpty()) {
        m_raisedHands.clear();
        emit raisedHandsChanged();
    }
    if (!m_reactions.isEmpty()) {
        m_reactions.clear();
        emit reactionsChanged();
    }
}
