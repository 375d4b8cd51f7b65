/*
 * Times one windowed frame per iteration, at the size given as the benchmark's argument, through
 * the project's FFT and through FFTW in double and single precision, with the decibel call timed
 * separately. Signal, window, transform and output buffers are set up before the loop, so their
 * cost stays out of the figures. The default seed gives the contenders at one size identical
 * samples.
 */
#include "roomaudio/BenchSignals.h"
#include "roomaudio/FFT.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>

// Our magnitude spectrum against FFTW computing the same result from the same
// input: window the frame, transform it (real to complex), take |X[k]| for
// k = 0 … N/2 into single precision. FFTW plans are measured beforehand.

namespace {

void ours(benchmark::State &state)
{
    const auto size = int(state.range(0));
    const FFT &fft = FFT::cache().instance(size);
    const std::vector<float> frame = BenchSignals::roomSound(std::size_t(size));
    const std::vector<float> window = BenchSignals::hann(std::size_t(size));
    std::vector<float> out(std::size_t(fft.binCount()));
    for (auto _ : state) {
        fft.magnitudes(frame, window, out);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the writes to out as observed, so the work can't be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
}

void fftwDouble(benchmark::State &state)
{
    const auto size = int(state.range(0));
    const std::vector<float> frame = BenchSignals::roomSound(std::size_t(size));
    const std::vector<float> window = BenchSignals::hann(std::size_t(size));
    double *in = fftw_alloc_real(std::size_t(size));
    fftw_complex *spectrum = fftw_alloc_complex(std::size_t(size / 2 + 1));
    // FFTW_MEASURE runs trial transforms that overwrite both arrays, so planning has to come
    // before in is filled.
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, in, spectrum, FFTW_MEASURE);
    std::vector<float> out(std::size_t(size / 2 + 1));
    for (auto _ : state) {
        for (int i = 0; i < size; ++i) {
            // The product is rounded to float before widening, so this transform starts from the
            // same values as the single-precision one.
            in[i] = double(frame[std::size_t(i)] * window[std::size_t(i)]);
        }
        fftw_execute(plan);
        for (int k = 0; k <= size / 2; ++k) {
            out[std::size_t(k)] = float(std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The plan refers to both arrays, so it goes before they are freed.
    fftw_destroy_plan(plan);
    fftw_free(spectrum);
    fftw_free(in);
}

void fftwSingle(benchmark::State &state)
{
    const auto size = int(state.range(0));
    const std::vector<float> frame = BenchSignals::roomSound(std::size_t(size));
    const std::vector<float> window = BenchSignals::hann(std::size_t(size));
    float *in = fftwf_alloc_real(std::size_t(size));
    fftwf_complex *spectrum = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, spectrum, FFTW_MEASURE);
    // A real input needs only the bins up to half the size: 512 samples give 257 magnitudes.
    std::vector<float> out(std::size_t(size / 2 + 1));
    for (auto _ : state) {
        for (int i = 0; i < size; ++i) {
            in[i] = frame[std::size_t(i)] * window[std::size_t(i)];
        }
        fftwf_execute(plan);
        for (int k = 0; k <= size / 2; ++k) {
            out[std::size_t(k)] = std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(in);
}

void decibels(benchmark::State &state)
{
    const auto size = int(state.range(0));
    const FFT &fft = FFT::cache().instance(size);
    const std::vector<float> frame = BenchSignals::roomSound(std::size_t(size));
    const std::vector<float> window = BenchSignals::hann(std::size_t(size));
    for (auto _ : state) {
        // The call's result is handed straight to the benchmark library, so whatever producing it
        // costs is timed too.
        benchmark::DoNotOptimize(fft.decibels(frame, window));
    }
}

} // namespace

// Each Arg reaches the function as state.range(0), giving one run at 512 and one at 4096.
BENCHMARK(ours)->Name("Magnitudes/ours")->ArgName("N")->Arg(512)->Arg(4096);
BENCHMARK(fftwDouble)->Name("Magnitudes/fftw_double")->ArgName("N")->Arg(512)->Arg(4096);
BENCHMARK(fftwSingle)->Name("Magnitudes/fftw_single")->ArgName("N")->Arg(512)->Arg(4096);
BENCHMARK(decibels)->Name("Decibels/ours")->ArgName("N")->Arg(512)->Arg(4096);
