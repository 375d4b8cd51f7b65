#pragma once

#include <QStringView>

#include <array>
#include <optional>
#include <span>

// A 12-bit token derived from a participant's identity, played as a chord of
// four near-ultrasonic tones (three data nibbles and a check nibble) so that
// devices in the same room can recognise each other. Pure functions, safe
// from any thread.
namespace UltrasonicToken {

inline constexpr int slotCount = 4;

// DJB2 over the identity's Unicode scalar values, 0 … 4095. Identities with
// the same token cannot be told apart.
int token(QStringView identity);

// The tones of the identity's token in Hz, slots 0 to 3.
std::array<double, slotCount> tones(QStringView identity);

// Reads a token back from a spectrum in dB (bins 0 … fftSize/2): the
// strongest of the sixteen candidate bins in each slot. None when a candidate
// lies outside the spectrum, when a slot's strongest candidate stays below
// minimumPeakDb, or when the check nibble does not match.
std::optional<int> decode(std::span<const float> spectrumDb, double sampleRate, int fftSize, float minimumPeakDb);

} // namespace UltrasonicToken
