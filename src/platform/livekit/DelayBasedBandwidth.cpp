#include "platform/livekit/DelayBasedBandwidth.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Packets sent this close together leave as one burst and are judged as one.
constexpr auto kGroupLength = 5ms;
// A group that comes later than this after the one before, or before it,
// tells of a clock that jumped or packets reordered, not of a queue.
constexpr auto kLongestGroupGap = 3s;
constexpr auto kLongestBurst = 100ms;
// The trend is the slope of the smoothed delay over this many groups.
constexpr std::size_t kTrendWindow = 20;
constexpr double kSmoothing = 0.9;
constexpr double kTrendGain = 4;
constexpr int kTrendDeltasCounted = 60;
// How long the trend must stay above the threshold before it counts.
constexpr double kOverusingMs = 10;
// The threshold follows the trend up slowly and down quickly, within bounds,
// so that a path's own jitter neither reads as overuse nor hides it.
constexpr double kThresholdUp = 0.0087;
constexpr double kThresholdDown = 0.039;
constexpr double kThresholdFollowsWithin = 15;
constexpr double kLeastThreshold = 6;
constexpr double kMostThreshold = 600;
constexpr double kLongestThresholdStepMs = 100;

// What the server acknowledged arriving is counted over this stretch: a cut
// to what arrived over a whole second, on a path narrowed within it, counted
// much of what the path carried before and stayed above it.
constexpr auto kAcknowledgedWindow = 500ms;
constexpr auto kShortestAcknowledged = 250ms;
// Far more packets than a second of any video holds: the count stays bounded
// whatever arrival times the server reports.
constexpr std::size_t kMostArrivals = 8192;
constexpr double kDecrease = 0.85;
constexpr double kFarGrowthPerSecond = 1.08;
// Near the rate the path was found to carry, about one packet more per round
// trip, taken as 200 ms with nothing better known; a packet is what a frame
// at 30 a second fills, in packets of at most 1,200 bytes. Counted as full
// 1,200-byte packets, a path narrowed to a few tens of kbit/s was overrun
// again within a second of every cut.
constexpr double kMostPacketBits = 1200 * 8;
constexpr double kFramesPerSecond = 30;
constexpr double kResponseSeconds = 0.2;
constexpr double kLeastAdditiveGrowth = 4'000;
// Growth stops this far above what the server acknowledged arriving: a rate
// the path has not shown it carries is not reached for all at once.
constexpr double kMostAboveAcknowledged = 1.5;
constexpr double kAboveAcknowledged = 10'000;
// One cut per round trip, unless far less arrives than is sent.
constexpr auto kBetweenDecreases = 200ms;
constexpr double kLeastBitrate = 10'000;

double inMilliseconds(std::chrono::microseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

std::optional<double> slopeOf(const std::deque<std::pair<double, double>> &points)
{
    double meanX = 0;
    double meanY = 0;
    for (const auto &[x, y] : points) {
        meanX += x;
        meanY += y;
    }
    meanX /= double(points.size());
    meanY /= double(points.size());
    double numerator = 0;
    double denominator = 0;
    for (const auto &[x, y] : points) {
        numerator += (x - meanX) * (y - meanY);
        denominator += (x - meanX) * (x - meanX);
    }
    return denominator == 0 ? std::nullopt : std::optional<double>(numerator / denominator);
}

// The mean packet of a frame sent at this rate.
double packetBitsAt(double bitrate)
{
    const double frameBits = bitrate / kFramesPerSecond;
    return frameBits / std::max(1.0, std::ceil(frameBits / kMostPacketBits));
}

} // namespace

DelayBasedBandwidth::DelayBasedBandwidth(double startBitrate)
    : m_estimate(startBitrate)
{
}

void DelayBasedBandwidth::onFeedback(const QList<TransportPacket> &packets, double ceiling)
{
    std::optional<std::chrono::microseconds> latest;
    for (const TransportPacket &packet : packets) {
        if (packet.arrivedAt) {
            onPacket(packet.sentAt, *packet.arrivedAt, packet.size);
            latest = std::max(latest.value_or(*packet.arrivedAt), *packet.arrivedAt);
        }
    }
    if (latest) {
        controlRate(*latest, ceiling);
    }
}

void DelayBasedBandwidth::onPacket(std::chrono::microseconds sentAt, std::chrono::microseconds arrivedAt, int size)
{
    m_arrivals.emplace_back(arrivedAt, size);
    while (m_arrivals.size() > kMostArrivals
           || m_arrivals.back().first - m_arrivals.front().first > kAcknowledgedWindow) {
        m_arrivals.pop_front();
    }
    if (!m_group) {
        m_group = Group {sentAt, sentAt, arrivedAt, arrivedAt};
        return;
    }
    if (sentAt < m_group->firstSentAt) {
        return; // sent before the group it came after: reordered on the way
    }
    const auto arrivalGap = arrivedAt - m_group->arrivedAt;
    const auto sendGap = sentAt - m_group->sentAt;
    const bool burst = sendGap == 0us
        || (arrivalGap - sendGap < 0us && arrivalGap <= kGroupLength
            && arrivedAt - m_group->firstArrivedAt < kLongestBurst);
    if (sentAt - m_group->firstSentAt <= kGroupLength || burst) {
        m_group->sentAt = std::max(m_group->sentAt, sentAt);
        m_group->arrivedAt = std::max(m_group->arrivedAt, arrivedAt);
        return;
    }
    if (m_previousGroup) {
        const auto arrivalDelta = m_group->arrivedAt - m_previousGroup->arrivedAt;
        if (arrivalDelta >= 0us && arrivalDelta <= kLongestGroupGap) {
            onGroupDelta(inMilliseconds(m_group->sentAt - m_previousGroup->sentAt), inMilliseconds(arrivalDelta),
                         m_group->arrivedAt);
        }
    }
    m_previousGroup = m_group;
    m_group = Group {sentAt, sentAt, arrivedAt, arrivedAt};
}

void DelayBasedBandwidth::onGroupDelta(double sendDeltaMs, double arrivalDeltaMs, std::chrono::microseconds arrivedAt)
{
    const double nowMs = inMilliseconds(arrivedAt);
    m_deltas = std::min(m_deltas + 1, 1000);
    if (!m_firstArrivalMs) {
        m_firstArrivalMs = nowMs;
    }
    m_accumulatedDelayMs += arrivalDeltaMs - sendDeltaMs;
    m_smoothedDelayMs = kSmoothing * m_smoothedDelayMs + (1 - kSmoothing) * m_accumulatedDelayMs;
    m_delays.emplace_back(nowMs - *m_firstArrivalMs, m_smoothedDelayMs);
    if (m_delays.size() > kTrendWindow) {
        m_delays.pop_front();
    }
    double trend = m_previousTrend;
    if (m_delays.size() == kTrendWindow) {
        trend = slopeOf(m_delays).value_or(trend);
    }
    detect(trend, sendDeltaMs, nowMs);
}

void DelayBasedBandwidth::detect(double trend, double sendDeltaMs, double nowMs)
{
    if (m_deltas < 2) {
        m_usage = Usage::normal;
        return;
    }
    const double modifiedTrend = std::min(m_deltas, kTrendDeltasCounted) * trend * kTrendGain;
    if (modifiedTrend > m_threshold) {
        m_overusingMs = m_overusingMs ? *m_overusingMs + sendDeltaMs : sendDeltaMs / 2;
        ++m_overuses;
        if (*m_overusingMs > kOverusingMs && m_overuses > 1 && trend >= m_previousTrend) {
            m_overusingMs = 0.0;
            m_overuses = 0;
            m_usage = Usage::overusing;
        }
    } else {
        m_overusingMs.reset();
        m_overuses = 0;
        m_usage = modifiedTrend < -m_threshold ? Usage::underusing : Usage::normal;
    }
    m_previousTrend = trend;
    adaptThreshold(modifiedTrend, nowMs);
}

void DelayBasedBandwidth::adaptThreshold(double modifiedTrend, double nowMs)
{
    const double lastMs = m_thresholdUpdatedMs.value_or(nowMs);
    m_thresholdUpdatedMs = nowMs;
    const double magnitude = std::abs(modifiedTrend);
    if (magnitude > m_threshold + kThresholdFollowsWithin) {
        return; // a spike, such as a key frame's burst, moves it not at all
    }
    const double gain = magnitude < m_threshold ? kThresholdDown : kThresholdUp;
    m_threshold += gain * (magnitude - m_threshold) * std::min(nowMs - lastMs, kLongestThresholdStepMs);
    m_threshold = std::clamp(m_threshold, kLeastThreshold, kMostThreshold);
}

std::optional<double> DelayBasedBandwidth::acknowledgedBitrate() const
{
    if (m_arrivals.size() < 2) {
        return std::nullopt;
    }
    const auto span = m_arrivals.back().first - m_arrivals.front().first;
    if (span < kShortestAcknowledged) {
        return std::nullopt;
    }
    double bytes = 0;
    for (auto arrival = std::next(m_arrivals.cbegin()); arrival != m_arrivals.cend(); ++arrival) {
        bytes += arrival->second;
    }
    return bytes * 8 / std::chrono::duration<double>(span).count();
}

// The rate the path carried each time it was found full, and how far that
// varies: near it the rate grows carefully, and an acknowledged rate well
// beyond it means the path has widened.
void DelayBasedBandwidth::noteLinkCapacity(double acknowledged)
{
    const double sample = acknowledged / 1000;
    m_linkCapacity = m_linkCapacity ? 0.95 * *m_linkCapacity + 0.05 * sample : sample;
    const double error = *m_linkCapacity - sample;
    m_linkDeviation
        = std::clamp(0.95 * m_linkDeviation + 0.05 * error * error / std::max(*m_linkCapacity, 1.0), 0.4, 2.5);
}

void DelayBasedBandwidth::controlRate(std::chrono::microseconds now, double ceiling)
{
    const std::optional<double> acknowledged = acknowledgedBitrate();
    const double seconds
        = std::clamp(std::chrono::duration<double>(now - m_lastControl.value_or(now)).count(), 0.0, 1.0);
    m_lastControl = now;
    switch (m_usage) {
    case Usage::overusing: m_rateState = RateState::decrease; break;
    case Usage::normal:
        if (m_rateState == RateState::hold) {
            m_rateState = RateState::increase;
        }
        break;
    case Usage::underusing: m_rateState = RateState::hold; break;
    }
    const double deviation = m_linkCapacity ? std::sqrt(m_linkDeviation * *m_linkCapacity) : 0;
    switch (m_rateState) {
    case RateState::hold: break;
    case RateState::increase:
        if (m_linkCapacity && acknowledged && *acknowledged / 1000 > *m_linkCapacity + 3 * deviation) {
            m_linkCapacity.reset();
        }
        if (acknowledged && m_estimate >= kMostAboveAcknowledged * *acknowledged + kAboveAcknowledged) {
            break;
        }
        if (m_linkCapacity) {
            m_estimate += std::max(kLeastAdditiveGrowth, packetBitsAt(m_estimate) / kResponseSeconds) * seconds;
        } else {
            m_estimate = std::max(m_estimate * std::pow(kFarGrowthPerSecond, seconds), m_estimate + 1000 * seconds);
        }
        if (acknowledged) {
            m_estimate = std::min(m_estimate, kMostAboveAcknowledged * *acknowledged + kAboveAcknowledged);
        }
        break;
    case RateState::decrease:
        if (!m_lastDecrease || now - *m_lastDecrease >= kBetweenDecreases
            || (acknowledged && *acknowledged < m_estimate / 2)) {
            double decreased = kDecrease * acknowledged.value_or(m_estimate);
            if (decreased > m_estimate && m_linkCapacity) {
                decreased = kDecrease * *m_linkCapacity * 1000;
            }
            m_estimate = std::min(m_estimate, decreased);
            if (acknowledged) {
                if (m_linkCapacity && *acknowledged / 1000 < *m_linkCapacity - 3 * deviation) {
                    m_linkCapacity.reset();
                }
                noteLinkCapacity(*acknowledged);
            }
            m_lastDecrease = now;
        }
        m_rateState = RateState::hold;
        break;
    }
    m_estimate = std::clamp(m_estimate, kLeastBitrate, std::max(kLeastBitrate, ceiling));
}
