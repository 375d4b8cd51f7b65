#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The magnitude spectrum of a windowed frame of real samples, computed in
// double precision. One immutable transform exists per size for the whole
// process and is shared between threads; obtain it from FFT::cache().
class FFT final
{
public:
    class Cache final
    {
    public:
        // The one transform of that size, made on first request. Throws
        // std::invalid_argument unless the size is a positive power of two.
        const FFT &instance(int size);

    private:
        friend class FFT;
        Cache() = default;

        std::mutex m_lock;
        std::map<int, std::unique_ptr<const FFT>> m_instances;
    };

    static Cache &cache();

    FFT(const FFT &) = delete;
    FFT &operator=(const FFT &) = delete;

    int size() const { return m_size; }
    // Bins 0 … size/2 of every spectrum.
    int binCount() const { return m_size / 2 + 1; }
    // reversed()[i] is i with its lowest log2(size) bits in reverse order.
    const std::vector<int> &reversed() const { return m_reversed; }

    // |X[k]| for k = 0 … size/2 of X[k] = Σ x[n] × w[n] × e^(−2πi × k × n / size),
    // not normalised. samples must hold exactly size() values, window at least
    // size(); otherwise std::invalid_argument is thrown.
    std::vector<float> magnitudes(std::span<const float> samples, std::span<const float> window) const;
    // The same into out, which must hold binCount() values; allocates nothing
    // once the calling thread has transformed this size before.
    void magnitudes(std::span<const float> samples, std::span<const float> window, std::span<float> out) const;

    // The spectrum in decibels relative to size/4, floored at −180 dB: with a
    // Hann window a full-scale sine on a bin centre reads about 0 dB.
    std::vector<float> decibels(std::span<const float> samples, std::span<const float> window) const;

private:
    // One butterfly pass of the size/2-point transform: it combines
    // neighbouring transforms of `span` points, two or four at a time.
    struct Pass
    {
        int radix;
        int span;
        std::size_t twiddles; // where its twiddles start in m_passTwiddles
    };

    explicit FFT(int size);

    void planPasses();
    void checkInput(std::span<const float> samples, std::span<const float> window) const;
    void loadPairs(std::span<const float> samples, std::span<const float> window, double *re, double *im) const;
    void loadFourPointTransforms(std::span<const float> samples, std::span<const float> window, double *re,
                                 double *im) const;

    int m_size;
    std::vector<int> m_reversed;
    // cos and sin of 2π × j / size for j = 0 … size/2 − 1.
    std::vector<double> m_cosTable;
    std::vector<double> m_sinTable;
    std::vector<Pass> m_passes;
    // Each pass's twiddles as contiguous runs of cos and sin, so that the
    // inner loops read them in order.
    std::vector<double> m_passTwiddles;
};
