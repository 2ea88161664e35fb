// The spectrum and the transform magnitudes of an audio buffer. Everything runs in single precision:
// the band edges depend on it. Work arrays live on the stack, so a call allocates nothing but the
// growth of its output.

#include "media/audio/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace Media {
namespace {

constexpr int kWindow = 2048;
constexpr int kBins = kWindow / 2;
constexpr int kBands = 512;
constexpr float kMaxLevel = 32767.0f;

struct FftTables {
    float cos[kWindow / 2];
    float sin[kWindow / 2];
    uint16_t reversed[kWindow];
};

const FftTables& fftTables() {
    static const FftTables tables = [] {
        FftTables t{};
        for (int k = 0; k < kWindow / 2; ++k) {
            const double angle = 2.0 * std::numbers::pi * k / kWindow;
            t.cos[k] = static_cast<float>(std::cos(angle));
            t.sin[k] = static_cast<float>(std::sin(angle));
        }
        for (int i = 0; i < kWindow; ++i) {
            int r = 0;
            for (int bit = 1, shifted = kWindow / 2; bit < kWindow; bit <<= 1, shifted >>= 1)
                if (i & bit)
                    r |= shifted;
            t.reversed[i] = static_cast<uint16_t>(r);
        }
        return t;
    }();
    return tables;
}

// Unnormalised 2048-point transform in place, radix 2.
void transform(float* re, float* im) {
    const FftTables& t = fftTables();
    for (int i = 0; i < kWindow; ++i) {
        const int r = t.reversed[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    for (int size = 2; size <= kWindow; size <<= 1) {
        const int half = size / 2;
        const int step = kWindow / size;
        for (int start = 0; start < kWindow; start += size) {
            for (int j = 0; j < half; ++j) {
                const float wr = t.cos[j * step];
                const float wi = t.sin[j * step];
                const int a = start + j;
                const int b = a + half;
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

// Fills the window from `start`, wrapping to the beginning of the buffer, so that a buffer shorter
// than the window repeats.
void fillWindow(float* window, const float* samples, uint32_t length, uint32_t start) {
    uint32_t i = start;
    for (int t = 0; t < kWindow; ++t) {
        window[t] = samples[i];
        if (++i == length)
            i = 0;
    }
}

// Band b spans the bins [lo[b], hi[b]); the spacing rises steeply, and below bin 80 or so bands are
// narrower than one bin.
struct BandEdges {
    float lo[kBands];
    float hi[kBands];
};

const BandEdges& bandEdges() {
    static const BandEdges edges = [] {
        BandEdges e{};
        const float ratio = std::pow(384.0f, 1.0f / kBands);
        // Multiplied once per band in single precision, which leaves the last edge just below bin 1024.
        float growth = 2.0f;
        float lo = 2.0f;
        for (int j = 0; j < kBands; ++j) {
            growth *= ratio;
            const float q = static_cast<float>(j + 1) / kBands;
            const float q3 = q * q * q;
            e.lo[j] = lo;
            e.hi[j] = 256.0f * (q3 * q3 * q3) + growth;
            lo = e.hi[j];
        }
        return e;
    }();
    return edges;
}

// The area under the step function `power` over [lo, hi); a band narrower than one bin takes the
// power interpolated at its start, times its width.
float bandEnergy(const float* power, float lo, float hi) {
    const float width = hi - lo;
    const auto k = static_cast<int>(std::floor(lo));
    if (width < 1.0f)
        return (power[k] * (static_cast<float>(k + 1) - lo) + power[k + 1] * (lo - static_cast<float>(k))) *
               width;
    float energy = 0.0f;
    int firstWhole = k;
    if (lo != static_cast<float>(k)) {
        energy += (static_cast<float>(k + 1) - lo) * power[k];
        firstWhole = k + 1;
    }
    const float hiFloor = std::floor(hi);
    const auto lastWhole = static_cast<int>(hiFloor) - 1;
    for (int m = firstWhole; m <= lastWhole; ++m)
        energy += power[m];
    if (hi != hiFloor)
        energy += (hi - hiFloor) * power[static_cast<int>(hiFloor)];
    return energy;
}

// Raises each bin of the lower half that lies below both neighbours to the lower of them, judged on
// the values before this pass.
void fillDips(float* power) {
    constexpr int kLastDip = 510;
    float previous = power[0];
    for (int k = 1; k <= kLastDip; ++k) {
        const float current = power[k];
        const float floor = std::min(previous, power[k + 1]);
        if (floor > current)
            power[k] = floor;
        previous = current;
    }
}

void accumulateLevels(float* levels, const float* power) {
    const BandEdges& edges = bandEdges();
    for (int j = 0; j < kBands; ++j) {
        const float level = std::sqrt(bandEnergy(power, edges.lo[j], edges.hi[j])) * 48.0f - 64.0f;
        levels[j] = std::max(levels[j], std::clamp(level, 0.0f, kMaxLevel));
    }
}

} // namespace

void AudioBuffer::getSpectrum(std::vector<float>& out, int32_t bands) const {
    out.clear();
    if (bands <= 0)
        return;
    const int n = std::min(bands, kMaxSpectrumBands);

    float levels[kBands] = {};
    const float* left = getBuffer(0);
    const float* right = getBuffer(1);
    for (uint64_t start = 0; start < length_; start += kWindow) {
        // Both channels go through one complex transform (left real, right imaginary) and are
        // separated by the symmetry of real signals' spectra.
        float re[kWindow];
        float im[kWindow];
        fillWindow(re, left, length_, static_cast<uint32_t>(start));
        fillWindow(im, right, length_, static_cast<uint32_t>(start));
        transform(re, im);
        float power[2][kBins];
        for (int k = 0; k < kBins; ++k) {
            const int mirror = (kWindow - k) & (kWindow - 1);
            const float sumRe = re[k] + re[mirror];
            const float diffRe = re[k] - re[mirror];
            const float sumIm = im[k] + im[mirror];
            const float diffIm = im[k] - im[mirror];
            power[0][k] = (sumRe * sumRe + diffIm * diffIm) * 0.25f;
            power[1][k] = (sumIm * sumIm + diffRe * diffRe) * 0.25f;
        }
        for (auto& channel : power) {
            fillDips(channel);
            accumulateLevels(levels, channel);
        }
    }

    // Smoothing over the bands, weighting the neighbours that exist. The extra band past the end
    // is 0, for the interpolation below.
    float smooth[kBands + 1];
    for (int j = 0; j < kBands; ++j) {
        float sum = 512.0f * levels[j];
        float weight = 512.0f;
        if (j > 0) {
            sum = 256.0f * levels[j - 1] + sum;
            weight += 256.0f;
        }
        if (j + 1 < kBands) {
            sum += 256.0f * levels[j + 1];
            weight += 256.0f;
        }
        smooth[j] = sum / weight;
    }
    smooth[kBands] = 0.0f;

    float resampled[kMaxSpectrumBands] = {};
    if (n > kBands) {
        for (int d = 0; d < n; ++d) {
            const float x = static_cast<float>(d * kBands) / static_cast<float>(n);
            const auto i = static_cast<int>(x);
            const float w = static_cast<float>(i + 1) - x;
            resampled[d] = w * smooth[i] + (1.0f - w) * smooth[i + 1];
        }
    } else {
        for (int j = 0; j < kBands; ++j) {
            // Rounded to nearest, so with fewer than 256 bands the upper bands round to band n,
            // which does not exist: they are left out.
            const int d = (j * n + kBands / 2) / kBands;
            if (d < n)
                resampled[d] = std::max(resampled[d], smooth[j]);
        }
    }

    out.resize(static_cast<std::size_t>(n));
    if (n >= 128) {
        const int radius = 2 * n / 256;
        for (int d = 0; d < n; ++d) {
            float sum = 0.0f;
            float weight = 0.0f;
            for (int o = std::max(-radius, -d); o <= std::min(radius, n - 1 - d); ++o) {
                const auto w = static_cast<float>((radius + 1 - std::abs(o)) * 256);
                sum += w * resampled[d + o];
                weight += w;
            }
            out[d] = sum / weight;
        }
    } else if (n >= 16) {
        const auto side = static_cast<float>(2 * n);
        for (int d = 0; d < n; ++d) {
            float sum = 512.0f * resampled[d];
            float weight = 512.0f;
            if (d > 0) {
                sum = side * resampled[d - 1] + sum;
                weight += side;
            }
            if (d + 1 < n) {
                sum += side * resampled[d + 1];
                weight += side;
            }
            out[d] = sum / weight;
        }
    } else {
        std::copy(resampled, resampled + n, out.begin());
    }
}

void AudioBuffer::getFourier(std::vector<float>& out) const {
    out.assign(kBins, 0.0f);
    if (length_ == 0)
        return;
    // Each window's result replaces the previous one, so only the last window counts.
    const uint32_t start = (length_ - 1) / kWindow * kWindow;
    const float* left = getBuffer(0);
    const float* right = getBuffer(1);
    float re[kWindow];
    float im[kWindow] = {};
    uint32_t i = start;
    for (int t = 0; t < kWindow; ++t) {
        re[t] = left[i] + right[i];
        if (++i == length_)
            i = 0;
    }
    transform(re, im);
    for (int k = 0; k < kBins; ++k)
        out[k] = std::clamp(std::sqrt(re[k] * re[k] + im[k] * im[k]) * 48.0f, 0.0f, kMaxLevel);
}

} // namespace Media
