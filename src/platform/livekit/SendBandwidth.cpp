#include "platform/livekit/SendBandwidth.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kHighLoss = 0.10;
constexpr double kLowLoss = 0.02;
// Growth per second while loss stays low: about 8 %, slow enough that a
// path's limit is approached rather than overrun.
constexpr double kGrowthPerSecond = 1.08;
// Below what arrived, where the estimate settles once the path drops.
constexpr double kDrain = 0.85;
// What the microphone keeps whatever it sent last, and the least a video is
// given: a small picture a few times a second, still worth sending. A path
// narrowed to a few tens of kbit/s has no more beside the voice, and a video
// held above that kept the queue the voice waits in full.
constexpr int kAudioReserve = 48'000;
constexpr int kLeastVideoBitrate = 10'000;
// The least a voice is given, wideband speech still; and what the headers of
// its fifty packets a second add to its encoder's bitrate.
constexpr int kLeastVoiceBitrate = 12'000;
constexpr int kVoiceHeaders = 8'000;
// A video with at most this share of its ceiling is shown smaller or slower.
constexpr double kFullShape = 0.5;
constexpr int kLeastFrameRate = 2;
// An estimate this near the ceiling has found no limit below it.
constexpr double kCarriedAll = 0.95;
// Rounds closer together than this measure too short a stretch: a single
// frame's packets would read as a burst.
constexpr std::chrono::milliseconds kShortestRound {200};

std::chrono::microseconds takenAt(const QList<SendReport> &reports)
{
    std::chrono::microseconds latest {0};
    for (const SendReport &report : reports) {
        latest = std::max(latest, report.takenAt);
    }
    return latest;
}

QSize scaled(QSize size, double factor)
{
    return {std::max(2, int(size.width() * factor) & ~1), std::max(2, int(size.height() * factor) & ~1)};
}

// What a voice whose encoder is given this bitrate sends.
double sentFor(const SendBandwidth::Voice &voice, int bitrate)
{
    return (voice.isRedundant ? 2.0 : 1.0) * bitrate + kVoiceHeaders;
}

int leastOf(const SendBandwidth::Voice &voice)
{
    return std::min(kLeastVoiceBitrate, voice.bitrate);
}

} // namespace

SendBandwidth::SendBandwidth(int knownPath)
    : m_knownPath(knownPath)
{
}

void SendBandwidth::addVideo(const QString &trackId, Video video)
{
    m_videos.insert(trackId, video);
    // A new video starts at its ceiling, as the first one did; a path that
    // cannot carry it shows so within a round or two.
    if (m_lossBased) {
        *m_lossBased += video.ceiling;
    } else if (m_knownPath > 0) {
        m_lossBased = std::min(std::exchange(m_knownPath, 0), video.ceiling + kAudioReserve);
    }
    if (m_delayBased) {
        m_delayBased->raise(video.ceiling);
    }
    if (m_lossBased) {
        m_estimate = m_delayBased ? std::min(*m_lossBased, m_delayBased->estimate()) : *m_lossBased;
    }
}

void SendBandwidth::setCeiling(const QString &trackId, int ceiling)
{
    const auto video = m_videos.find(trackId);
    if (video == m_videos.end() || ceiling <= 0 || video->ceiling == ceiling) {
        return;
    }
    const bool carriedAllWanted = m_estimate && *m_estimate >= kCarriedAll * this->ceiling();
    const int grown = ceiling - video->ceiling;
    video->ceiling = ceiling;
    if (!m_estimate || !m_lossBased) {
        return;
    }
    if (grown > 0 && carriedAllWanted) {
        *m_lossBased += grown;
        if (m_delayBased) {
            m_delayBased->raise(grown);
        }
    }
    m_lossBased = std::clamp(*m_lossBased, leastEstimate(), this->ceiling());
    m_estimate = std::clamp(m_delayBased ? std::min(*m_lossBased, m_delayBased->estimate()) : *m_lossBased,
                            leastEstimate(), this->ceiling());
}

std::optional<QHash<QString, SendBandwidth::Shape>>
SendBandwidth::onTransportFeedback(const QList<TransportPacket> &packets)
{
    if (m_videos.isEmpty()) {
        return std::nullopt;
    }
    if (!m_delayBased) {
        m_delayBased.emplace(m_estimate.value_or(ceiling()));
    }
    m_delayBased->onFeedback(packets, ceiling());
    if (!m_estimate || m_delayBased->estimate() >= *m_estimate) {
        return std::nullopt;
    }
    m_estimate = std::max(m_delayBased->estimate(), leastEstimate());
    return shapes();
}

void SendBandwidth::addVoice(const QString &trackId, Voice voice)
{
    m_voices.insert(trackId, voice);
}

// The least every voice and every video is given, and what any other sound
// sent.
double SendBandwidth::leastEstimate() const
{
    return soundAt(VoiceLevel::least) + kLeastVideoBitrate * double(m_videos.size());
}

double SendBandwidth::ceiling() const
{
    return double(videoCeilings()) + soundAt(VoiceLevel::most);
}

// What the sound sends with every voice at that level, and whatever other
// sound sent; without a voice to give way, what the sound sent, and at least
// a microphone's reserve.
double SendBandwidth::soundAt(VoiceLevel level) const
{
    if (m_voices.isEmpty()) {
        return std::max(m_audioBitrate, kAudioReserve);
    }
    double sound = m_otherSoundBitrate;
    for (const Voice &voice : m_voices) {
        const int bitrate = level == VoiceLevel::least ? leastOf(voice)
            : level == VoiceLevel::most                ? voice.bitrate
                                                       : encoderBitrate(voice);
        sound += sentFor(voice, bitrate);
    }
    return sound;
}

// Over its least, a voice is given an even share, with every other voice
// and every video, of what the estimate leaves over all their leasts.
int SendBandwidth::encoderBitrate(const Voice &voice) const
{
    if (!m_estimate) {
        return voice.bitrate;
    }
    const double spare = std::max(0.0, *m_estimate - leastEstimate()) / double(m_voices.size() + m_videos.size());
    const double copies = voice.isRedundant ? 2.0 : 1.0;
    const double bitrate = (sentFor(voice, leastOf(voice)) + spare - kVoiceHeaders) / copies;
    return std::clamp(int(bitrate), leastOf(voice), voice.bitrate);
}

std::optional<int> SendBandwidth::voiceBitrate(const QString &trackId) const
{
    const auto voice = m_voices.constFind(trackId);
    return voice == m_voices.cend() ? std::nullopt : std::optional<int>(encoderBitrate(*voice));
}

void SendBandwidth::removeTrack(const QString &trackId)
{
    m_videos.remove(trackId);
    m_voices.remove(trackId);
    m_counts.remove(trackId);
    m_packetsLost.remove(trackId);
    m_sentBitrates.remove(trackId);
}

int SendBandwidth::videoCeilings() const
{
    int sum = 0;
    for (const Video &video : m_videos) {
        sum += video.ceiling;
    }
    return sum;
}

// False while a stream has no earlier count to measure its rate from. The
// packets each stream sent since its last count go to packetsSent.
bool SendBandwidth::measure(const QList<SendReport> &reports, QHash<QString, quint64> &packetsSent)
{
    m_audioBitrate = 0;
    m_otherSoundBitrate = 0;
    bool measured = true;
    for (const SendReport &report : reports) {
        const auto before = m_counts.constFind(report.trackId);
        measured = measured && before != m_counts.cend();
        int bitrate = 0;
        if (before != m_counts.cend()) {
            const double seconds
                = std::max(0.001, std::chrono::duration<double>(report.takenAt - before->takenAt).count());
            bitrate = int(double(report.bytesSent - std::min(before->bytes, report.bytesSent)) * 8 / seconds);
            packetsSent.insert(report.trackId, report.packetsSent - std::min(before->packets, report.packetsSent));
        }
        m_counts.insert(report.trackId, {report.bytesSent, report.takenAt, report.packetsSent});
        if (report.isVideo) {
            m_sentBitrates.insert(report.trackId, bitrate);
        } else {
            m_audioBitrate += bitrate;
            m_otherSoundBitrate += m_voices.contains(report.trackId) ? 0 : bitrate;
        }
    }
    return measured;
}

// The loss the streams reported anew since the last round, over all their
// packets, as each stream's share of what was sent weighs it (the worst of
// them where the statistics count no packets); a report that counts no more
// lost packets than the last one tells of none. Taken stream by stream, the
// few packets a voice sends in a second lose more than a tenth of them now
// and then on a path that loses a twentieth at random, and each such round
// would cut the estimate.
double SendBandwidth::lossOf(const QList<SendReport> &reports, const QHash<QString, quint64> &packetsSent)
{
    double worst = 0;
    double lost = 0;
    double sent = 0;
    for (const SendReport &report : reports) {
        const double packets = double(packetsSent.value(report.trackId));
        sent += packets;
        if (!report.fractionLost) {
            continue;
        }
        const qint64 before = m_packetsLost.value(report.trackId, 0);
        m_packetsLost.insert(report.trackId, report.packetsLost);
        if (report.packetsLost > before) {
            worst = std::max(worst, *report.fractionLost);
            lost += *report.fractionLost * packets;
        }
    }
    return sent > 0 ? lost / sent : worst;
}

double SendBandwidth::adjusted(double estimate, double loss, double sent, double arrived,
                               std::chrono::milliseconds elapsed, bool drainsWhenFull)
{
    if (loss > kHighLoss) {
        estimate *= 1 - loss / 2;
    }
    if (loss >= kLowLoss) {
        // A path that drops what filled the estimate is full: the estimate
        // settles a little below what it carried, which lets its queue
        // drain, rather than holding at the edge of what it drops.
        return drainsWhenFull && sent >= kDrain * estimate ? std::min(estimate, kDrain * arrived) : estimate;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return estimate * std::pow(kGrowthPerSecond, seconds);
}

QHash<QString, SendBandwidth::Shape> SendBandwidth::update(const QList<SendReport> &reports)
{
    const std::chrono::microseconds roundAt = takenAt(reports);
    if (reports.isEmpty() || (m_lastRound && roundAt - *m_lastRound < kShortestRound)) {
        return shapes();
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(roundAt - m_lastRound.value_or(roundAt));
    m_lastRound = roundAt;
    QHash<QString, quint64> packetsSent;
    const bool measured = measure(reports, packetsSent);
    const double loss = lossOf(reports, packetsSent);
    double sent = m_voices.isEmpty() ? std::max(m_audioBitrate, kAudioReserve) : m_audioBitrate;
    for (const int bitrate : std::as_const(m_sentBitrates)) {
        sent += bitrate;
    }
    if (m_videos.isEmpty()) {
        m_lossBased.reset();
        m_delayBased.reset();
        m_estimate.reset();
        return {};
    }
    const double most = ceiling();
    const double least = leastEstimate();
    // What reached the server: what was sent less what its reports say
    // was lost.
    const double arrived = sent * (1 - loss);
    // Loss cuts what is sent now, not the loss-based half's own figure, which
    // the delay-based half may have left far above it: a queue that stays
    // full drops packets without growing its delay, and a cut from there
    // took seconds to reach the path while the voice was dropped with the rest.
    double lossBased = std::min(m_lossBased.value_or(most), m_estimate.value_or(most));
    if (measured) {
        // Where the delay tells a full path, loss alone no longer has to.
        lossBased = adjusted(lossBased, loss, sent, arrived, elapsed, !m_delayBased);
    }
    m_lossBased = std::clamp(lossBased, least, most);
    m_estimate
        = std::clamp(m_delayBased ? std::min(*m_lossBased, m_delayBased->estimate()) : *m_lossBased, least, most);
    return shapes();
}

QHash<QString, SendBandwidth::Shape> SendBandwidth::shapes() const
{
    QHash<QString, Shape> shapes;
    for (auto video = m_videos.cbegin(); video != m_videos.cend(); ++video) {
        shapes.insert(video.key(), shapeFor(*video, bitrateOf(*video)));
    }
    return shapes;
}

// The videos share what the microphone leaves, each by its ceiling.
int SendBandwidth::bitrateOf(const Video &video) const
{
    if (!m_estimate) {
        return video.ceiling;
    }
    const double share = (*m_estimate - soundAt(VoiceLevel::given)) / std::max(1, videoCeilings());
    return std::clamp(int(video.ceiling * share), kLeastVideoBitrate, video.ceiling);
}

std::optional<SendBandwidth::Shape> SendBandwidth::shape(const QString &trackId) const
{
    const auto video = m_videos.constFind(trackId);
    return video == m_videos.cend() ? std::nullopt : std::optional<Shape>(shapeFor(*video, bitrateOf(*video)));
}

// With less than half its ceiling a video gives way: a balanced one shrinks
// to three quarters of its size, then to half, and only then slows down; one
// that keeps its resolution only slows down. Either way the bits per pixel
// and frame stay about where half the ceiling put them. Sizes come in steps,
// as each change of size starts the encoder over with a key frame.
// A balanced video in layers gives way by its layers alone, as libwebrtc's
// simulcast does: shrinking the whole ladder as well sent a receiver of the
// lowest layer a picture a quarter of its size at a few frames a second,
// where the lowest layer alone fits the same path whole and smooth.
SendBandwidth::Shape SendBandwidth::shapeFor(const Video &video, int bitrate)
{
    const double room = double(bitrate) / std::max(1, video.ceiling) / kFullShape;
    if (room >= 1 || (video.isLayered && video.degradation == Degradation::balanced)) {
        return {bitrate, video.size, video.frameRate};
    }
    double side = 1;
    if (video.degradation == Degradation::balanced) {
        side = room >= 0.75 * 0.75 ? 0.75 : 0.5;
    }
    const int frameRate
        = std::clamp(int(std::lround(video.frameRate * room / (side * side))), kLeastFrameRate, video.frameRate);
    return {bitrate, side < 1 ? scaled(video.size, side) : video.size, frameRate};
}
