#pragma once

#include "call/PresencePayload.h"
#include "platform/clock/Sleeper.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>

// The raised hands and the reactions shown now in the call, the local
// user's included. A reaction fades kReactionLifetime after it arrived; a
// hand stays up until it is lowered or the call is left. Lives on the main
// thread.
class CallPresenceStore : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kReactionLifetime {3000};

    explicit CallPresenceStore(Sleeper sleep, QObject *parent = nullptr);

    const QSet<QString> &raisedHands() const { return m_raisedHands; }
    // Identity to the reaction it shows.
    const QHash<QString, QString> &reactions() const { return m_reactions; }

    void apply(const PresencePayload &payload, const QString &identity);
    void clear();

signals:
    void raisedHandsChanged();
    void reactionsChanged();

private:
    static QCoro::Task<> expireReaction(QPointer<CallPresenceStore> self, Sleeper sleep, QString identity,
                                        quint64 mark);

    void setHandRaised(const QString &identity, bool raised);
    void showReaction(const QString &identity, const QString &emoji);

    Sleeper m_sleep;
    QSet<QString> m_raisedHands;
    QHash<QString, QString> m_reactions;
    // The mark of each identity's latest reaction; an overtaken timer finds
    // another mark here and does nothing.
    QHash<QString, quint64> m_reactionMarks;
    quint64 m_lastMark = 0;
};
