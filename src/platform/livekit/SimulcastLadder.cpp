#include "platform/livekit/SimulcastLadder.h"

#include <algorithm>

namespace {

// The shares of the full size's bitrate LiveKit's presets give their lower
// layers (90, 160 and 450 kbit/s at 640×360), and the frame rate they hold
// the lower layers to, which a small view needs no more of.
struct Step
{
    const char *rid;
    int quality;
    int divisor;
    double share;
    int mostFrameRate;
};
constexpr Step kSteps[] = {{"q", 0, 4, 0.2, 20}, {"h", 1, 2, 0.36, 20}, {"f", 2, 1, 1.0, 0}};

// Below this share of its most a layer would only waste its pixels.
constexpr double kLeastShare = 0.4;
// A layer whose shorter side would be smaller than this is left out: a
// view that small is served as well by the next layer up, scaled down.
constexpr int kLeastSide = 90;

QSize scaledDown(QSize size, int divisor)
{
    // VP8 and the scaler both want even sizes.
    return {std::max(2, size.width() / divisor / 2 * 2), std::max(2, size.height() / divisor / 2 * 2)};
}

} // namespace

namespace SimulcastLadder {

QList<Layer> layersFor(QSize fullSize, int fullBitrate)
{
    QList<Layer> layers;
    for (const Step &step : kSteps) {
        const QSize size = scaledDown(fullSize, step.divisor);
        if (step.divisor > 1 && std::min(size.width(), size.height()) < kLeastSide) {
            continue;
        }
        layers.append({.rid = QString::fromLatin1(step.rid),
                       .quality = step.quality,
                       .size = size,
                       .bitrate = int(fullBitrate * step.share),
                       .mostFrameRate = step.mostFrameRate});
    }
    return layers;
}

QSize sizeOf(const QString &rid, QSize fullSize)
{
    for (const Step &step : kSteps) {
        if (rid == QLatin1String(step.rid)) {
            return scaledDown(fullSize, step.divisor);
        }
    }
    return fullSize;
}

int totalBitrate(const QList<Layer> &layers)
{
    int total = 0;
    for (const Layer &layer : layers) {
        total += layer.bitrate;
    }
    return total;
}

QList<int> shareBitrate(int bitrate, const QList<Layer> &layers, const QList<bool> &wanted)
{
    QList<int> shares(layers.size(), 0);
    int left = std::max(0, bitrate);
    bool isFirst = true;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (!wanted.value(i)) {
            continue;
        }
        const int least = int(layers[i].bitrate * kLeastShare);
        if (isFirst) {
            shares[i] = std::max(1, std::min(left, least));
        } else if (left >= least) {
            shares[i] = least;
        } else {
            break;
        }
        left = std::max(0, left - shares[i]);
        isFirst = false;
    }
    for (qsizetype i = 0; i < layers.size() && left > 0; ++i) {
        if (shares[i] > 0) {
            const int more = std::min(left, layers[i].bitrate - shares[i]);
            shares[i] += more;
            left -= more;
        }
    }
    return shares;
}

} // namespace SimulcastLadder
