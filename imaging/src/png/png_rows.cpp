// PNG row filters undone (PNG, 9.2 "Filter types for filter method 0") and rows of samples
// widened to RGBA8 as the stb decoder widens them: packed samples unpacked, grey repeated into
// red, green and blue, alpha 255 where the file has none, tRNS colour keys and palette alphas
// applied.
#include "png/png_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bimg::png {
namespace {

inline int absolute(int v) { return v < 0 ? -v : v; }

// The predictor of filter 4: of left, above and upper-left, the one nearest left + above -
// upper-left, ties in that order.
inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = absolute(b - c);
    const int pb = absolute(a - c);
    const int pc = absolute(a + b - 2 * c);
    const int best_bc = pb <= pc ? b : c;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : best_bc);
}

#if defined(__SSE2__)
inline __m128i absolute16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}
inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// Filter 4 on pixels of 3 or 4 bytes, one pixel at a time with its samples side by side in
// 16-bit lanes: the same arithmetic as paeth() (exact, so the bytes are those of the plain
// loop), without its per-sample branches. Words are loaded and stored whole where four bytes
// lie inside the row (the fourth byte of a 3-byte pixel is the next one's, rewritten in the
// next step), and byte by byte at the row's end, so nothing outside the rows is touched.
template <int bpp>
void unfilter_paeth_pixels(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
                           std::size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_bytes = _mm_set1_epi16(0xff);
    __m128i a = zero;  // left
    __m128i c = zero;  // upper left
    for (std::size_t i = 0; i < bytes; i += bpp) {
        const bool whole = i + 4 <= bytes;
        std::uint32_t up_word;
        std::uint32_t raw_word;
        if (whole) {
            std::memcpy(&up_word, prev + i, 4);
            std::memcpy(&raw_word, raw + i, 4);
        } else {
            up_word =
                prev[i] | (std::uint32_t{prev[i + 1]} << 8) | (std::uint32_t{prev[i + 2]} << 16);
            raw_word =
                raw[i] | (std::uint32_t{raw[i + 1]} << 8) | (std::uint32_t{raw[i + 2]} << 16);
        }
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(up_word)), zero);
        const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(raw_word)), zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = absolute16(bc);
        const __m128i pb = absolute16(ac);
        const __m128i pc = absolute16(_mm_add_epi16(bc, ac));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i b_or_c = select(_mm_cmpgt_epi16(pb, pc), c, b);
        const __m128i predictor = select(not_a, b_or_c, a);
        __m128i value = _mm_and_si128(_mm_add_epi16(x, predictor), low_bytes);
        if (bpp == 3) {
            value = _mm_and_si128(value, _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1));
        }
        const auto word =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(value, value)));
        if (whole) {
            std::memcpy(cur + i, &word, 4);
        } else {
            cur[i] = static_cast<std::uint8_t>(word);
            cur[i + 1] = static_cast<std::uint8_t>(word >> 8);
            cur[i + 2] = static_cast<std::uint8_t>(word >> 16);
        }
        a = value;
        c = b;
    }
}
#endif

template <int bpp>
void unfilter_paeth(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
                    std::size_t bytes) {
#if defined(__SSE2__)
    if constexpr (bpp >= 3) {
        unfilter_paeth_pixels<bpp>(raw, prev, cur, bytes);
        return;
    }
#endif
    for (int i = 0; i < bpp; ++i) {
        cur[i] = static_cast<std::uint8_t>(raw[i] + prev[i]);  // left and upper-left are 0
    }
    for (std::size_t i = bpp; i < bytes; i += bpp) {
        for (int k = 0; k < bpp; ++k) {
            cur[i + k] = static_cast<std::uint8_t>(
                raw[i + k] + paeth(cur[i + k - bpp], prev[i + k], prev[i + k - bpp]));
        }
    }
}

template <int bpp>
void unfilter_sub(const std::uint8_t* raw, std::uint8_t* cur, std::size_t bytes) {
    for (int i = 0; i < bpp; ++i) {
        cur[i] = raw[i];
    }
    for (std::size_t i = bpp; i < bytes; i += bpp) {
        for (int k = 0; k < bpp; ++k) {
            cur[i + k] = static_cast<std::uint8_t>(raw[i + k] + cur[i + k - bpp]);
        }
    }
}

template <int bpp>
void unfilter_average(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
                      std::size_t bytes) {
    for (int i = 0; i < bpp; ++i) {
        cur[i] = static_cast<std::uint8_t>(raw[i] + (prev[i] >> 1));
    }
    for (std::size_t i = bpp; i < bytes; i += bpp) {
        for (int k = 0; k < bpp; ++k) {
            cur[i + k] =
                static_cast<std::uint8_t>(raw[i + k] + ((cur[i + k - bpp] + prev[i + k]) >> 1));
        }
    }
}

template <int bpp>
bool unfilter(int type, const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
              std::size_t bytes) {
    switch (type) {
        case 0:
            std::memcpy(cur, raw, bytes);
            return true;
        case 1:
            unfilter_sub<bpp>(raw, cur, bytes);
            return true;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) {
                cur[i] = static_cast<std::uint8_t>(raw[i] + prev[i]);
            }
            return true;
        case 3:
            unfilter_average<bpp>(raw, prev, cur, bytes);
            return true;
        case 4:
            unfilter_paeth<bpp>(raw, prev, cur, bytes);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool unfilter_row(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
                  std::size_t bytes, int bpp) {
    const int type = raw[0];
    ++raw;
    switch (bpp) {
        case 1:
            return unfilter<1>(type, raw, prev, cur, bytes);
        case 2:
            return unfilter<2>(type, raw, prev, cur, bytes);
        case 3:
            return unfilter<3>(type, raw, prev, cur, bytes);
        default:
            return unfilter<4>(type, raw, prev, cur, bytes);
    }
}

namespace {

// Calls texel(x, sample) for each of the width samples of a row packed depth bits a sample,
// most significant first; whole bytes at a time, then the last part-filled one.
template <unsigned depth, typename Texel>
inline void for_each_packed(const std::uint8_t* row, std::uint32_t width, Texel texel) {
    constexpr unsigned k_per_byte = 8 / depth;
    constexpr unsigned k_mask = (1u << depth) - 1;
    const std::uint32_t whole = width / k_per_byte;
    std::uint32_t x = 0;
    for (std::uint32_t i = 0; i < whole; ++i) {
        const unsigned byte = row[i];
        for (unsigned j = 0; j < k_per_byte; ++j, ++x) {
            texel(x, (byte >> (8 - depth * (j + 1))) & k_mask);
        }
    }
    const unsigned byte = width > x ? row[whole] : 0;
    for (unsigned j = 0; x < width; ++j, ++x) {
        texel(x, (byte >> (8 - depth * (j + 1))) & k_mask);
    }
}

template <unsigned depth>
bool expand_packed_row(const RowExpansion& expansion, const std::uint8_t* row, std::uint8_t* rgba) {
    if (expansion.colour_type == 3) {
        // An index beyond the palette reads an entry the file never set (zeros here): the
        // caller refuses the picture.
        unsigned largest = 0;
        const std::uint8_t* palette = expansion.palette;
        for_each_packed<depth>(row, expansion.width, [&](std::uint32_t x, unsigned index) {
            largest = index > largest ? index : largest;
            std::memcpy(rgba + 4 * x, palette + 4 * index, 4);
        });
        return largest < expansion.palette_size;
    }
    constexpr unsigned k_scale = 255 / ((1u << depth) - 1);
    const bool has_key = expansion.has_key;
    const unsigned key = expansion.key[0];
    for_each_packed<depth>(row, expansion.width, [&](std::uint32_t x, unsigned sample) {
        const auto v = static_cast<std::uint8_t>(sample * k_scale);
        rgba[4 * x + 0] = v;
        rgba[4 * x + 1] = v;
        rgba[4 * x + 2] = v;
        rgba[4 * x + 3] = has_key && sample == key ? 0 : 255;
    });
    return true;
}

}  // namespace

bool expand_row(const RowExpansion& expansion, const std::uint8_t* row, std::uint8_t* rgba) {
    const std::uint32_t width = expansion.width;
    switch (expansion.depth) {
        case 1:
            return expand_packed_row<1>(expansion, row, rgba);
        case 2:
            return expand_packed_row<2>(expansion, row, rgba);
        case 4:
            return expand_packed_row<4>(expansion, row, rgba);
        default:
            break;
    }
    switch (expansion.colour_type) {
        case 0:
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t v = row[x];
                rgba[4 * x + 0] = v;
                rgba[4 * x + 1] = v;
                rgba[4 * x + 2] = v;
                rgba[4 * x + 3] = expansion.has_key && v == expansion.key[0] ? 0 : 255;
            }
            return true;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t v = row[2 * x];
                rgba[4 * x + 0] = v;
                rgba[4 * x + 1] = v;
                rgba[4 * x + 2] = v;
                rgba[4 * x + 3] = row[2 * x + 1];
            }
            return true;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row + 3 * x;
                rgba[4 * x + 0] = p[0];
                rgba[4 * x + 1] = p[1];
                rgba[4 * x + 2] = p[2];
                rgba[4 * x + 3] = 255;
            }
            if (expansion.has_key) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = row + 3 * x;
                    if (p[0] == expansion.key[0] && p[1] == expansion.key[1] &&
                        p[2] == expansion.key[2]) {
                        rgba[4 * x + 3] = 0;
                    }
                }
            }
            return true;
        case 3: {
            bool inside = true;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t index = row[x];
                inside = inside && index < expansion.palette_size;
                std::memcpy(rgba + 4 * x, expansion.palette + 4 * index, 4);
            }
            return inside;
        }
        default:
            return false;
    }
}

}  // namespace bimg::png
