#pragma once

#include <QObject>
#include <QString>

// The state of the presence channel as the user sees it. Only
// waitingToReconnect carries a wait and a cause, and only refused carries a
// reason; two statuses are equal when their kind and their values are.
struct PresenceStatus
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(double afterSeconds MEMBER afterSeconds)
    Q_PROPERTY(QString reason MEMBER reason)
    Q_PROPERTY(Cause cause MEMBER cause)

public:
    enum class Kind { idle, connecting, connected, waitingToReconnect, refused };
    Q_ENUM(Kind)
    // Why the channel waits: a connection lost, or the service sending more
    // than the channel takes in one message, which waiting may not mend.
    enum class Cause { connectionLost, messageTooLarge };
    Q_ENUM(Cause)

    Kind kind = Kind::idle;
    double afterSeconds = 0;
    QString reason;
    Cause cause = Cause::connectionLost;

    static PresenceStatus idle() { return {}; }
    static PresenceStatus connecting() { return {Kind::connecting, 0, {}}; }
    static PresenceStatus connected() { return {Kind::connected, 0, {}}; }
    static PresenceStatus waitingToReconnect(double seconds, Cause cause = Cause::connectionLost)
    {
        return {Kind::waitingToReconnect, seconds, {}, cause};
    }
    static PresenceStatus refused(QString reason) { return {Kind::refused, 0, std::move(reason)}; }

    bool operator==(const PresenceStatus &) const = default;

    // As written to the log: the case's name, with its labelled value in
    // parentheses, e.g. waitingToReconnect(afterSeconds: 2.0).
    QString description() const;
};
