#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>
#include <vector>

// A short summary of what a microphone heard, for telling whether two devices
// sit in the same room: the mean mel-cepstrum (coefficients 1 to 12) over the
// 512-sample frames of a stretch of audio. Two devices hearing the same sound
// produce strongly correlated summaries whatever their gain.
//
// Pure functions, safe from any thread; the filter banks and tables they
// share are built once.
namespace AudioFingerprint {

inline constexpr int frameLength = 512;
inline constexpr int featureCount = 12;

using Features = std::array<float, featureCount>;

// The features of exactly frameLength samples. Throws std::invalid_argument
// for another length or a sample rate that is not finite and above 0.
Features frame(std::span<const float> samples, double sampleRate);

// The element-wise mean of frame features; zeros when there are none.
Features summarise(std::span<const Features> frames);

// Pearson correlation; 0 for empty lists, lists of different lengths and
// constant lists.
double correlate(std::span<const float> a, std::span<const float> b);

// The travelling text form: each value rounded (halves away from zero),
// clamped to −127 … 127 and stored as a signed byte, in URL-safe Base64
// without "=". Twelve values give sixteen characters. A NaN travels as 0.
QString encode(std::span<const float> values);

// Reads the text form back, also accepting standard Base64 with or without
// "=": one value per byte, read as a signed byte. None when the text is not
// Base64.
std::optional<std::vector<float>> decode(QStringView text);

} // namespace AudioFingerprint
