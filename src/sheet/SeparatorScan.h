#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmor {

// The reader looks for ",", CR and LF a block of 64 bytes at a time, so that finding the end of
// a short field costs no unpredictable branch per byte.
constexpr std::size_t kScanBlock = 64;

// One bit for each byte of the block that is ",", CR or LF: bit k for the k-th byte. Eight bytes
// per word, on any processor; the loader uses it where SSE2 is missing.
inline std::uint64_t SeparatorMaskByWords(const char *block) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = kOnes * 0x7F;
    // One bit for each byte of the word that equals b; the low seven bits are added apart from
    // the eighth, so that no carry crosses into the next byte.
    auto bytesEqual = [](std::uint64_t word, unsigned char b) {
        const std::uint64_t v = word ^ (kOnes * b);
        const std::uint64_t zero = ~(((v & kLow7) + kLow7) | v | kLow7); // 0x80 in each zero byte
        return ((zero >> 7) * 0x0102040810204080ull) >> 56;
    };
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t word;
        std::memcpy(&word, block + 8 * i, 8);
        mask |= (bytesEqual(word, ',') | bytesEqual(word, '\r') | bytesEqual(word, '\n')) << (8 * i);
    }
    return mask;
}

// The same mask, sixteen bytes per compare where the processor has SSE2 (every x86-64 one).
inline std::uint64_t SeparatorMask(const char *block) {
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, cr)), _mm_cmpeq_epi8(bytes, lf));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hits))) << (16 * i);
    }
    return mask;
#else
    return SeparatorMaskByWords(block);
#endif
}

} // namespace velmor
