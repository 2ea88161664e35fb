/*
 * Converts rows of pixels to RGBA half floats eight at a time with AVX2, FMA and F16C.
 * halfFloatRows picks a convertRows instance from the image's format; that walks the rows and
 * sends each step through load, shade and store, with one register per channel in between. On
 * processors other than x86-64 the vector code is left out, halfFloatRowsAvailable answers false
 * and halfFloatRows writes nothing. Ask halfFloatRowsAvailable first: halfFloatRows itself does
 * not check, and the vector functions execute instructions an older processor does not have.
 */
#include "media/gpu/HalfFloatRows.h"

#include "media/image/ImageBuffer.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define TAVRIN2_HALF_ROWS 1
#endif

namespace Media {

namespace {

namespace PF = PixelFormat;

// Must list the same formats as the switch in halfFloatRows: one accepted here but missing there
// would leave the output unwritten. It sits outside the #ifdef because halfFloatRowsConvert calls
// it on every processor.
bool converts(uint32_t format) {
    switch (format) {
    case PF::YUY2:
    case PF::R16G16B16A16_SNORM:
    case PF::R16G16B16A16_UNORM:
    case PF::R8G8B8A8_UNORM:
    case PF::B8G8R8A8_UNORM:
    case PF::B8G8R8X8_UNORM:
        return true;
    default:
        return false;
    }
}

#ifdef TAVRIN2_HALF_ROWS

// Bytes of `pixels` pixels of a row; a YUY2 row ends on a whole pair.
constexpr uint32_t rowBytes(uint32_t format, uint32_t pixels) {
    switch (format) {
    case PF::YUY2:
        // Five pixels round up to three pairs, 12 bytes. Steps start at multiples of 8, so an
        // offset taken from here falls on the start of a pair.
        return (pixels + 1) / 2 * 4;
    case PF::R16G16B16A16_SNORM:
    case PF::R16G16B16A16_UNORM:
        return pixels * 8;
    default:
        return pixels * 4;
    }
}

// Enables the instructions per function, so the rest of the file, the processor check included,
// does not depend on them.
#define VECTOR_CODE __attribute__((target("avx2,fma,f16c")))

constexpr uint32_t kStep = 8;

// Eight pixels, one register per channel.
struct Lanes {
    __m256 c[4];
};

VECTOR_CODE inline __m256 bytesAt(__m256i words, int shift) {
    const __m256i byte = _mm256_and_si256(_mm256_srli_epi32(words, shift), _mm256_set1_epi32(0xFF));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(byte), _mm256_set1_ps(1.0f / 255));
}

// The eight bytes `order` picks, as 0..1.
VECTOR_CODE inline __m256 pickBytes(__m128i raw, __m128i order) {
    // An index of -1 yields zero; only the low eight bytes are widened, so the upper half of
    // `order` does not matter.
    const __m256i wide = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(raw, order));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(wide), _mm256_set1_ps(1.0f / 255));
}

// Eight texels as the upload's texture samples them (before its shader).
template <uint32_t Format> VECTOR_CODE inline Lanes load(const uint8_t* in) {
    Lanes s;
    if constexpr (Format == PF::YUY2) {
        // Y0 Cb Y1 Cr per pair; both pixels of a pair take its Cb and Cr.
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // Channel order is Cb, Y, Cr, and shade's matrix meets them in that order. Repeating index
        // 1 gives pixels 0 and 1 the same Cb.
        s.c[0] = pickBytes(raw, _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1));
        s.c[1] = pickBytes(raw, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
        s.c[2] = pickBytes(raw, _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1));
        s.c[3] = _mm256_set1_ps(1);
    } else if constexpr (Format == PF::R8G8B8A8_UNORM || Format == PF::B8G8R8A8_UNORM ||
                         Format == PF::B8G8R8X8_UNORM) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const bool bgr = Format != PF::R8G8B8A8_UNORM;
        // A little-endian word holds byte 0 in its low bits: bytes 10 20 30 FF (hex) read as
        // 0xFF302010, and a shift of 16 takes red, 30, from a BGRA texel.
        s.c[0] = bytesAt(words, bgr ? 16 : 0);
        s.c[1] = bytesAt(words, 8);
        s.c[2] = bytesAt(words, bgr ? 0 : 16);
        s.c[3] = bytesAt(words, 24);
    } else {
        // 16-bit channels: unsigned as they are, signed as GL normalises them (v / 32767, at least -1).
        alignas(32) float planes[4][kStep];
        for (uint32_t i = 0; i < kStep; ++i)
            for (uint32_t c = 0; c < 4; ++c) {
                uint16_t word;
                std::memcpy(&word, in + i * 8 + c * 2, 2);
                if constexpr (Format == PF::R16G16B16A16_UNORM) {
                    planes[c][i] = static_cast<float>(word) / 65535.0f;
                } else {
                    // -32768 / 32767 is just below -1 and is raised to -1, so the two lowest
                    // values come out equal.
                    const float value = static_cast<float>(static_cast<int16_t>(word)) / 32767.0f;
                    planes[c][i] = value < -1.0f ? -1.0f : value;
                }
            }
        for (uint32_t c = 0; c < 4; ++c)
            s.c[c] = _mm256_load_ps(planes[c]);
    }
    return s;
}

// The upload shader's arithmetic on eight texels.
template <uint32_t Format> VECTOR_CODE inline Lanes shade(const Lanes& s, const YUVformat::Transform& t) {
    Lanes out;
    if constexpr (Format == PF::YUY2 || Format == PF::R16G16B16A16_SNORM) {
        // transform * ((s.rgb, 1) + offset)
        __m256 in[4];
        for (int c = 0; c < 4; ++c)
            in[c] = _mm256_add_ps(c == 3 ? _mm256_set1_ps(1) : s.c[c], _mm256_set1_ps(t.offset[c]));
        for (int r = 0; r < 4; ++r) {
            // Starts from the constant column, then folds in columns 2, 1 and 0; the sum is row r
            // of the matrix times the offset texel.
            __m256 sum = _mm256_mul_ps(_mm256_set1_ps(t.matrix[r][3]), in[3]);
            for (int c = 2; c >= 0; --c)
                sum = _mm256_fmadd_ps(_mm256_set1_ps(t.matrix[r][c]), in[c], sum);
            out.c[r] = sum;
        }
    } else if constexpr (Format == PF::R8G8B8A8_UNORM || Format == PF::B8G8R8A8_UNORM) {
        for (int c = 0; c < 3; ++c)
            out.c[c] = _mm256_mul_ps(s.c[c], s.c[3]);
        out.c[3] = s.c[3];
    } else if constexpr (Format == PF::B8G8R8X8_UNORM) {
        out = s;
        // The fourth byte of BGRX was loaded as if it were alpha; it is replaced here and the
        // colours are not multiplied by it.
        out.c[3] = _mm256_set1_ps(1);
    } else {
        out = s;
    }
    return out;
}

// Eight RGBA half-float pixels.
VECTOR_CODE inline void store(const Lanes& p, uint16_t* out) {
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT;
    const __m128i r = _mm256_cvtps_ph(p.c[0], kRound), g = _mm256_cvtps_ph(p.c[1], kRound);
    const __m128i b = _mm256_cvtps_ph(p.c[2], kRound), a = _mm256_cvtps_ph(p.c[3], kRound);
    const __m128i rgLow = _mm_unpacklo_epi16(r, g), rgHigh = _mm_unpackhi_epi16(r, g);
    const __m128i baLow = _mm_unpacklo_epi16(b, a), baHigh = _mm_unpackhi_epi16(b, a);
    auto* to = reinterpret_cast<__m128i*>(out);
    // Two interleaving passes turn planes into pixels: r0 g0 r1 g1 joined with b0 a0 b1 a1 gives
    // r0 g0 b0 a0 r1 g1 b1 a1, two pixels a register.
    _mm_storeu_si128(to + 0, _mm_unpacklo_epi32(rgLow, baLow));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(rgLow, baLow));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi32(rgHigh, baHigh));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi32(rgHigh, baHigh));
}

template <uint32_t Format>
VECTOR_CODE void convertRows(const ImageBuffer& image, uint32_t top, uint32_t count, uint32_t width,
                             const YUVformat::Transform& transform, uint16_t* out) {
    constexpr uint32_t stepBytes = rowBytes(Format, kStep);
    const uint32_t whole = width / kStep * kStep;
    for (uint32_t row = top; row < top + count; ++row) {
        // Widened before multiplying, so pitch times row cannot wrap at 32 bits. Input rows are a
        // pitch apart, while `out` runs on without gaps.
        const uint8_t* in = image.pixels.data() + std::size_t{image.pitch} * row;
        uint32_t x = 0;
        for (; x < whole; x += kStep, out += kStep * 4)
            store(shade<Format>(load<Format>(in + rowBytes(Format, x)), transform), out);
        if (x == width)
            continue;
        // The last few pixels go through the same lanes from a padded copy: the row may end there.
        const uint32_t left = width - x;
        // For YUY2 and a width of 13, eight pixels are done and five are left: 12 bytes are copied
        // into a 16-byte buffer, and 40 bytes of the result go out.
        alignas(32) uint8_t padded[stepBytes] = {};
        alignas(32) uint16_t pixels[kStep * 4];
        std::memcpy(padded, in + rowBytes(Format, x), rowBytes(Format, left));
        store(shade<Format>(load<Format>(padded), transform), pixels);
        std::memcpy(out, pixels, std::size_t{left} * 4 * sizeof(uint16_t));
        out += std::size_t{left} * 4;
    }
}

// AVX2, FMA and F16C, with the system saving the wide registers. Asked of cpuid itself: not every
// compiler's feature builtin knows "f16c".
bool cpuHasHalfFloatRows() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    constexpr unsigned kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
    // OSXSAVE has to be known before xgetbv runs, since that instruction faults without it.
    if ((ecx & (kFma | kOsXsave | kAvx | kF16c)) != (kFma | kOsXsave | kAvx | kF16c))
        return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6) != 0x6) // the system does not keep the wide registers across switches
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    constexpr unsigned kAvx2 = 1u << 5;
    return (ebx & kAvx2) != 0;
}

#endif

} // namespace

bool halfFloatRowsAvailable() {
#ifdef TAVRIN2_HALF_ROWS
    // cpuid is asked once: concurrent first callers wait for the one initialisation.
    static const bool available = cpuHasHalfFloatRows();
    return available;
#else
    return false;
#endif
}

bool halfFloatRowsConvert(uint32_t format) {
    return converts(format);
}

void halfFloatRows(const ImageBuffer& image, uint32_t top, uint32_t count, uint32_t width,
                   const YUVformat::Transform& transform, uint16_t* out) {
#ifdef TAVRIN2_HALF_ROWS
    switch (image.format) {
    case PF::YUY2:
        return convertRows<PF::YUY2>(image, top, count, width, transform, out);
    case PF::R16G16B16A16_SNORM:
        return convertRows<PF::R16G16B16A16_SNORM>(image, top, count, width, transform, out);
    case PF::R16G16B16A16_UNORM:
        return convertRows<PF::R16G16B16A16_UNORM>(image, top, count, width, transform, out);
    case PF::R8G8B8A8_UNORM:
        return convertRows<PF::R8G8B8A8_UNORM>(image, top, count, width, transform, out);
    case PF::B8G8R8A8_UNORM:
        return convertRows<PF::B8G8R8A8_UNORM>(image, top, count, width, transform, out);
    case PF::B8G8R8X8_UNORM:
        return convertRows<PF::B8G8R8X8_UNORM>(image, top, count, width, transform, out);
    // A format not handled leaves `out` untouched, so callers should ask halfFloatRowsConvert
    // beforehand.
    default:
        return;
    }
#else
    (void)image, (void)top, (void)count, (void)width, (void)transform, (void)out;
#endif
}

} // namespace Media
