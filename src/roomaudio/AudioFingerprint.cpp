/*
 * Turns 512 samples into twelve numbers describing the shape of their spectrum, averages such
 * frames, compares two lists and converts a list to and from text. In frame() the samples are
 * pre-emphasised, windowed, turned into a power spectrum, gathered into mel bands, put through a
 * logarithm and finally a cosine transform. The window and the cosine table are built at first
 * use, which the language makes thread-safe for local statics, and are only read afterwards.
 */
#include "roomaudio/AudioFingerprint.h"

#include "roomaudio/FFT.h"
#include "roomaudio/MelFilterbank.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace AudioFingerprint {

namespace {

// The spectrum of 512 real samples has 257 distinct bins, from 0 to half the sample rate with both
// ends included.
constexpr int binCount = frameLength / 2 + 1;
constexpr int cepstrumLength = featureCount + 1;
constexpr float preEmphasis = 0.97f;
// Added before the logarithm, so that an empty band gives about −23 instead of minus infinity.
constexpr float energyFloor = 1e-10f;
constexpr float correlationFloor = 1e-9f;

using Frame = std::array<float, frameLength>;
using DctBasis = std::array<std::array<float, MelFilterbank::filterCount>, cepstrumLength>;

const Frame &hannWindow()
{
    static const Frame window = [] {
        Frame w {};
        for (int j = 0; j < frameLength; ++j) {
            w[std::size_t(j)] = 0.5f * (1.0f - std::cos(6.283185f * float(j) / float(frameLength - 1)));
        }
        return w;
    }();
    return window;
}

// Type-II cosine transform rows, not normalised.
const DctBasis &dctBasis()
{
    static const DctBasis basis = [] {
        constexpr int inputs = MelFilterbank::filterCount;
        DctBasis rows {};
        for (int n = 0; n < cepstrumLength; ++n) {
            for (int m = 0; m < inputs; ++m) {
                // Row 0 comes out as all ones, a plain sum of the bands; the entries of each later
                // row cancel out to zero.
                const double angle = (double(2 * m + 1) * (double(n) * std::numbers::pi)) / double(2 * inputs);
                rows[std::size_t(n)][std::size_t(m)] = float(std::cos(angle));
            }
        }
        return rows;
    }();
    return basis;
}

// Reads 512 samples without checking, so frame() must have tested the length first. The first
// sample has no predecessor and passes unchanged: a constant 1 becomes 1, then 0.03 throughout,
// which shows how low frequencies shrink.
Frame preEmphasised(std::span<const float> samples)
{
    Frame result {};
    result[0] = samples[0];
    for (std::size_t i = 1; i < result.size(); ++i) {
        result[i] = samples[i] - preEmphasis * samples[i - 1];
    }
    return result;
}

std::array<float, binCount> powerSpectrum(const Frame &frame)
{
    static const FFT &fft = FFT::cache().instance(frameLength);
    std::array<float, binCount> power {};
    fft.magnitudes(frame, hannWindow(), power);
    for (float &value : power) {
        value *= value;
    }
    return power;
}

std::int8_t toByte(float value)
{
    // A NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // Clamping after rounding keeps the conversion in range: 300 and infinity both end as 127.
    return std::int8_t(std::clamp(std::round(value), -127.0f, 127.0f));
}

} // namespace

Features frame(std::span<const float> samples, double sampleRate)
{
    if (samples.size() != std::size_t(frameLength)) {
        throw std::invalid_argument("AudioFingerprint: a frame holds exactly 512 samples");
    }
    const MelFilterbank &filters = MelFilterbank::forSampleRate(sampleRate);
    auto logEnergies = filters.energies(powerSpectrum(preEmphasised(samples)));
    for (float &energy : logEnergies) {
        // A gain scales all bands by one factor, which the logarithm turns into a constant added
        // to each. The cosine rows from 1 up cancel that constant, apart from the small effect of
        // the floor.
        energy = std::log(energy + energyFloor);
    }
    // Coefficient 0 only follows the loudness, so it is left out.
    Features features {};
    const DctBasis &basis = dctBasis();
    for (int n = 1; n < cepstrumLength; ++n) {
        float sum = 0;
        for (std::size_t m = 0; m < logEnergies.size(); ++m) {
            sum += logEnergies[m] * basis[std::size_t(n)][m];
        }
        // Coefficient 1 lands at index 0, since coefficient 0 is not kept.
        features[std::size_t(n - 1)] = sum;
    }
    return features;
}

Features summarise(std::span<const Features> frames)
{
    Features mean {};
    if (frames.empty()) {
        return mean;
    }
    for (const Features &features : frames) {
        for (std::size_t i = 0; i < mean.size(); ++i) {
            mean[i] += features[i];
        }
    }
    for (float &value : mean) {
        value /= float(frames.size());
    }
    return mean;
}

double correlate(std::span<const float> a, std::span<const float> b)
{
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n) {
        return 0;
    }
    float sumA = 0;
    float sumB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sumA += a[i];
        sumB += b[i];
    }
    const float meanA = sumA / float(n);
    const float meanB = sumB / float(n);
    float num = 0;
    float squaresA = 0;
    float squaresB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float da = a[i] - meanA;
        const float db = b[i] - meanB;
        num += da * db;
        squaresA += da * da;
        squaresB += db * db;
    }
    // For (1, 2, 3) and (2, 4, 6) the numerator is 4 and the squares are 2 and 8, so den is 4 and
    // the result 1: a positive factor on either list drops out.
    const float den = std::sqrt(squaresA * squaresB);
    // A constant list has no spread and would divide by zero; nearly constant ones also end here.
    if (den < correlationFloor) {
        return 0;
    }
    return double(num / den);
}

QString encode(std::span<const float> values)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(values.size()));
    for (const float value : values) {
        bytes.append(char(toByte(value)));
    }
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<std::vector<float>> decode(QStringView text)
{
    // Characters outside Latin-1 become "?", which the strict decoding refuses.
    QByteArray base64 = text.toLatin1();
    // Maps the URL-safe letters to the standard alphabet and refills the padding, so one strict
    // decoder reads both forms: "AQ" becomes "AQ==" and gives the single value 1.
    base64.replace('-', '+').replace('_', '/');
    while (base64.size() % 4 != 0) {
        base64.append('=');
    }
    const auto result = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        return std::nullopt;
    }
    std::vector<float> values;
    values.reserve(std::size_t(result.decoded.size()));
    for (const char byte : result.decoded) {
        // Whether char is signed depends on the platform; the cast makes the byte 0xFF read as −1
        // on all of them.
        values.push_back(float(std::int8_t(byte)));
    }
    return values;
}

} // namespace AudioFingerprint
