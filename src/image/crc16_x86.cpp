// Carry-less-multiply folding for CRC-16/XMODEM.
//
// The CRC of a message M started from `init` is (init * x^(8n) + M(x)) * x^16 mod P, with
// P = x^16 + x^12 + x^5 + 1. Only the remainder mod P matters, so the message can be folded
// 16 bytes at a time: an accumulator A standing for everything read so far becomes
// A * x^(8D) + (next block) when D more bytes have been read, and A * x^(8D) is replaced by
// the product of A's two 64-bit halves with the constants x^(8D+64) mod P and x^(8D) mod P,
// which is congruent and again fits 128 bits. Blocks are byte-swapped on load so that the
// first byte is the most significant, as the CRC reads it. `init` is added to the top 16 bits
// of the first block, which is the same as XORing it into the first two bytes.
//
// At the end the accumulator is written back as 16 (or 64) bytes whose CRC from 0 equals the
// CRC of everything folded; the table form finishes those bytes and the short tail.
//
// The functions carry their instruction set in target attributes, so the rest of the program
// is built for the baseline processor and the same binary runs where these are missing.

#include "crc16_kernels.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VZ_HAVE_X86_CLMUL 1
#include <immintrin.h>
#else
#define VZ_HAVE_X86_CLMUL 0
#endif

namespace vz::image::kernels {

#if VZ_HAVE_X86_CLMUL

namespace {

/// x^n mod P as a 16-bit polynomial.
constexpr std::uint64_t xPowModP(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x11021;
    }
    return r;
}

/// Constants that move a 128-bit accumulator forward by `bytes` bytes: high half, low half.
struct FoldConstants {
    std::uint64_t high;
    std::uint64_t low;
};
constexpr FoldConstants foldBy(unsigned bytes) {
    return {xPowModP(8 * bytes + 64), xPowModP(8 * bytes)};
}

static_assert(xPowModP(16) == 0x1021);

constexpr FoldConstants kFold16 = foldBy(16);
constexpr FoldConstants kFold64 = foldBy(64);
constexpr FoldConstants kFold128 = foldBy(128);
constexpr FoldConstants kFold512 = foldBy(512);

constexpr std::size_t kClmulLanes = 8;  // 128 bytes in flight
constexpr std::size_t kAvx512Lanes = 8; // 512 bytes in flight

#define VZ_TARGET_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define VZ_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3,sse4.1")))

VZ_TARGET_CLMUL inline __m128i byteReverseMask() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

VZ_TARGET_CLMUL inline __m128i loadBlock(const std::uint8_t* p, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

VZ_TARGET_CLMUL inline __m128i constants128(FoldConstants k) {
    return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

VZ_TARGET_CLMUL inline __m128i fold128(__m128i acc, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), _mm_clmulepi64_si128(acc, k, 0x00));
}

VZ_TARGET_AVX512 inline __m512i loadBlock512(const std::uint8_t* p, __m512i reverse) {
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

/// The same two 64-bit words in every 128-bit lane.
VZ_TARGET_AVX512 inline __m512i everyLane(std::uint64_t high, std::uint64_t low) {
    const auto h = static_cast<long long>(high);
    const auto l = static_cast<long long>(low);
    return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

VZ_TARGET_AVX512 inline __m512i constants512(FoldConstants k) {
    return everyLane(k.high, k.low);
}

/// Reverses the bytes of each 128-bit lane (the mask of byteReverseMask in every lane).
VZ_TARGET_AVX512 inline __m512i byteReverseMask512() {
    return everyLane(0x0001020304050607, 0x08090A0B0C0D0E0F);
}

/// acc * x^(8D) + next, lane by lane.
VZ_TARGET_AVX512 inline __m512i fold512(__m512i acc, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x11), _mm512_clmulepi64_epi128(acc, k, 0x00),
                                     next, 0x96);
}

} // namespace

bool haveClmulKernels() {
    return true;
}

bool cpuSupportsClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool cpuSupportsAvx512Clmul() {
    __builtin_cpu_init();
    return cpuSupportsClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("vpclmulqdq");
}

VZ_TARGET_CLMUL std::uint16_t crc16Clmul(const std::uint8_t* data, std::size_t length, std::uint16_t init) {
    if (length < 32)
        return crc16Table(data, length, init);

    const __m128i reverse = byteReverseMask();
    const __m128i initBits = _mm_set_epi64x(static_cast<long long>(std::uint64_t(init) << 48), 0);
    const std::uint8_t* p = data;
    std::size_t left = length;
    __m128i acc;

    if (left >= 2 * kClmulLanes * 16) {
        __m128i x0 = _mm_xor_si128(loadBlock(p, reverse), initBits), x1 = loadBlock(p + 16, reverse),
                x2 = loadBlock(p + 32, reverse), x3 = loadBlock(p + 48, reverse), x4 = loadBlock(p + 64, reverse),
                x5 = loadBlock(p + 80, reverse), x6 = loadBlock(p + 96, reverse), x7 = loadBlock(p + 112, reverse);
        p += kClmulLanes * 16;
        left -= kClmulLanes * 16;
        const __m128i k128 = constants128(kFold128);
        while (left >= kClmulLanes * 16) {
            x0 = _mm_xor_si128(fold128(x0, k128), loadBlock(p, reverse));
            x1 = _mm_xor_si128(fold128(x1, k128), loadBlock(p + 16, reverse));
            x2 = _mm_xor_si128(fold128(x2, k128), loadBlock(p + 32, reverse));
            x3 = _mm_xor_si128(fold128(x3, k128), loadBlock(p + 48, reverse));
            x4 = _mm_xor_si128(fold128(x4, k128), loadBlock(p + 64, reverse));
            x5 = _mm_xor_si128(fold128(x5, k128), loadBlock(p + 80, reverse));
            x6 = _mm_xor_si128(fold128(x6, k128), loadBlock(p + 96, reverse));
            x7 = _mm_xor_si128(fold128(x7, k128), loadBlock(p + 112, reverse));
            p += kClmulLanes * 16;
            left -= kClmulLanes * 16;
        }
        const __m128i k16 = constants128(kFold16);
        acc = x0;
        for (__m128i next : {x1, x2, x3, x4, x5, x6, x7})
            acc = _mm_xor_si128(fold128(acc, k16), next);
    } else {
        acc = _mm_xor_si128(loadBlock(p, reverse), initBits);
        p += 16;
        left -= 16;
    }

    const __m128i k16 = constants128(kFold16);
    while (left >= 16) {
        acc = _mm_xor_si128(fold128(acc, k16), loadBlock(p, reverse));
        p += 16;
        left -= 16;
    }

    alignas(16) std::uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(acc, reverse));
    return crc16Table(p, left, crc16Table(folded, sizeof folded, 0));
}

VZ_TARGET_AVX512 std::uint16_t crc16Avx512(const std::uint8_t* data, std::size_t length, std::uint16_t init) {
    constexpr std::size_t kStride = kAvx512Lanes * 64;
    if (length < 2 * kStride)
        return crc16Clmul(data, length, init);

    const __m512i reverse = byteReverseMask512();
    const std::uint8_t* p = data;
    std::size_t left = length;

    // Eight named accumulators rather than an array: GCC keeps an array of them in memory.
    __m512i z0 = loadBlock512(p, reverse), z1 = loadBlock512(p + 64, reverse), z2 = loadBlock512(p + 128, reverse),
            z3 = loadBlock512(p + 192, reverse), z4 = loadBlock512(p + 256, reverse),
            z5 = loadBlock512(p + 320, reverse), z6 = loadBlock512(p + 384, reverse),
            z7 = loadBlock512(p + 448, reverse);
    z0 = _mm512_xor_si512(z0, _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(std::uint64_t(init) << 48), 0));
    p += kStride;
    left -= kStride;

    const __m512i k512 = constants512(kFold512);
    while (left >= kStride) {
        z0 = fold512(z0, k512, loadBlock512(p, reverse));
        z1 = fold512(z1, k512, loadBlock512(p + 64, reverse));
        z2 = fold512(z2, k512, loadBlock512(p + 128, reverse));
        z3 = fold512(z3, k512, loadBlock512(p + 192, reverse));
        z4 = fold512(z4, k512, loadBlock512(p + 256, reverse));
        z5 = fold512(z5, k512, loadBlock512(p + 320, reverse));
        z6 = fold512(z6, k512, loadBlock512(p + 384, reverse));
        z7 = fold512(z7, k512, loadBlock512(p + 448, reverse));
        p += kStride;
        left -= kStride;
    }

    const __m512i k64 = constants512(kFold64);
    __m512i acc = z0;
    for (__m512i next : {z1, z2, z3, z4, z5, z6, z7})
        acc = fold512(acc, k64, next);
    while (left >= 64) {
        acc = fold512(acc, k64, loadBlock512(p, reverse));
        p += 64;
        left -= 64;
    }

    // The four 128-bit lanes, back in byte order, stand for the message so far; the tail follows them.
    alignas(64) std::uint8_t rest[128];
    _mm512_store_si512(rest, _mm512_shuffle_epi8(acc, reverse));
    std::memcpy(rest + 64, p, left);
    return crc16Clmul(rest, 64 + left, 0);
}

#else

bool haveClmulKernels() {
    return false;
}
bool cpuSupportsClmul() {
    return false;
}
bool cpuSupportsAvx512Clmul() {
    return false;
}
std::uint16_t crc16Clmul(const std::uint8_t* data, std::size_t length, std::uint16_t init) {
    return crc16Table(data, length, init);
}
std::uint16_t crc16Avx512(const std::uint8_t* data, std::size_t length, std::uint16_t init) {
    return crc16Table(data, length, init);
}

#endif

} // namespace vz::image::kernels
