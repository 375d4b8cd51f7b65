#pragma once

#include "platform/livekit/WebRtcPeer.h"

#include <QList>

#include <chrono>
#include <deque>
#include <optional>

// How much the path to the server carries, told from how long packets take
// to cross it rather than from how many it loses: a path whose queue fills
// delays each group of packets a little more than the one before, long before
// it drops any, where a path that loses packets at random (a busy radio
// channel) delays none. This is the delay-based half of Google's congestion
// control (draft-ietf-rmcat-gcc): packets sent within 5 ms of each other form
// a group; the growth of one-way delay from group to group is smoothed and its
// trend taken over the last 20 groups; a trend above an adaptive threshold
// means the path is overused, one below it underused. The rate then follows
// an additive-increase, multiplicative-decrease rule: on overuse it falls to
// 0.85 of what the server acknowledged arriving over the last half second; while the path keeps up it
// grows by 8 % a second, or by about one packet per round trip once near the
// rate the path was last found to carry, and grows no further once half as
// much again as the server acknowledged arriving.
class DelayBasedBandwidth
{
public:
    enum class Usage { normal, underusing, overusing };

    explicit DelayBasedBandwidth(double startBitrate);

    // One feedback message's packets, in the order they were sent. The rate
    // never grows past ceiling, in bits per second.
    void onFeedback(const QList<TransportPacket> &packets, double ceiling);
    // Bits per second.
    double estimate() const { return m_estimate; }
    // A new stream starts at its own ceiling, on top of the others.
    void raise(double bitrate) { m_estimate += bitrate; }
    Usage usage() const { return m_usage; }

private:
    struct Group
    {
        std::chrono::microseconds firstSentAt {0};
        std::chrono::microseconds sentAt {0}; // of its last packet
        std::chrono::microseconds firstArrivedAt {0};
        std::chrono::microseconds arrivedAt {0}; // of its last packet
    };
    enum class RateState { hold, increase, decrease };

    void onPacket(std::chrono::microseconds sentAt, std::chrono::microseconds arrivedAt, int size);
    void onGroupDelta(double sendDeltaMs, double arrivalDeltaMs, std::chrono::microseconds arrivedAt);
    void detect(double trend, double sendDeltaMs, double nowMs);
    void adaptThreshold(double modifiedTrend, double nowMs);
    void controlRate(std::chrono::microseconds now, double ceiling);
    std::optional<double> acknowledgedBitrate() const;
    void noteLinkCapacity(double acknowledged);

    double m_estimate;
    Usage m_usage = Usage::normal;

    // Grouping of packets by send time.
    std::optional<Group> m_group;
    std::optional<Group> m_previousGroup;

    // The delay trend over recent groups.
    std::optional<double> m_firstArrivalMs;
    double m_accumulatedDelayMs = 0;
    double m_smoothedDelayMs = 0;
    std::deque<std::pair<double, double>> m_delays; // arrival (ms), smoothed delay (ms)
    int m_deltas = 0;
    double m_previousTrend = 0;
    double m_threshold = 12.5;
    std::optional<double> m_thresholdUpdatedMs;
    std::optional<double> m_overusingMs;
    int m_overuses = 0;

    // Bytes acknowledged arriving, by arrival time.
    std::deque<std::pair<std::chrono::microseconds, int>> m_arrivals;

    // Rate control.
    RateState m_rateState = RateState::hold;
    std::optional<std::chrono::microseconds> m_lastControl;
    std::optional<std::chrono::microseconds> m_lastDecrease;
    std::optional<double> m_linkCapacity; // kbit/s
    double m_linkDeviation = 0.4; // normalised variance, kbit/s
};
