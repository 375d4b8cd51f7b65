#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <span>

// One network a call is benchmarked on (tests/mediaserver/impaired-network:
// the call's people in one private network namespace, the media server
// double in another, joined by a veth pair; packets lost at random where
// they arrive, each direction's sending capped). What holds from the start
// is given to the namespace; what changes as the call goes is `change`.
struct NetworkCondition
{
    enum class Change {
        none,
        // 30 % loss both ways for 2 s of every 10 s, from the join on.
        bursts,
        // The cap falls to 150 kbit/s a while into the measured span, and
        // later comes back.
        fallingCap,
        // A while into the measured span, for 3 s, no UDP passes (the media);
        // TCP (the signalling) carries on.
        udpBlackout,
        // The same, but nothing passes at all.
        fullBlackout,
    };

    // What the double hands out beside its own UDP: ICE over TCP on a port of
    // its own, a TURN server beside it (over UDP and TCP on 3478, TLS on 443,
    // as a deployment has them), or both.
    enum class Offer { udpOnly, iceTcp, turn, iceTcpAndTurn };
    // The TURN server's certificate: from the authority the clients are
    // told to trust, or signed by itself.
    enum class Certificate { trusted, selfSigned };

    const char *key;
    const char *name;
    int loss = 0;
    // Lost only on the way to the media server double: what the people send.
    bool uplinkOnly = false;
    const char *rate = "";
    Change change = Change::none;
    // How long the call is measured once it has settled.
    std::chrono::seconds span {20};
    // impaired-network's firewall between the people and the double
    // (udp-blocked, tls-only), or none.
    const char *firewall = "";
    Offer offer = Offer::udpOnly;
    Certificate certificate = Certificate::trusted;

    bool isBlackout() const { return change == Change::udpBlackout || change == Change::fullBlackout; }
    bool isFirewalled() const { return *firewall != '\0'; }
    bool offersTurn() const { return offer == Offer::turn || offer == Offer::iceTcpAndTurn; }
    bool offersIceTcp() const { return offer == Offer::iceTcp || offer == Offer::iceTcpAndTurn; }
    // impaired-network's options for what holds from the start.
    QStringList impairment() const;

    static std::span<const NetworkCondition> all();
    static const NetworkCondition *named(const QString &key);
};

// Makes the condition's changes of the network as the call goes, through
// impaired-network inside the namespace, without holding up the call's
// people meanwhile.
class NetworkChanges : public QObject
{
public:
    explicit NetworkChanges(const NetworkCondition &condition);

    // The people are asked to join now.
    void callJoining();
    // The measured span begins now.
    void spanStarting();

    // When the network came back from its blackout; none before.
    std::optional<qint64> networkBackAt() const { return m_backAt; }
    // A change the network did not take, which spoils the call's figures;
    // empty when all were taken.
    QString failure() const { return m_failure; }

private:
    void burst();
    void change(const QStringList &arguments, const std::function<void()> &then = {});
    void after(std::chrono::milliseconds wait, const QStringList &arguments, const std::function<void()> &then = {});

    const NetworkCondition &m_condition;
    QTimer m_bursts;
    std::optional<qint64> m_backAt;
    QString m_failure;
};
