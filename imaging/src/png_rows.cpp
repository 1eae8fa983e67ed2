// PNG row filters undone (PNG, 9.2 "Filter types for filter method 0") and rows of 8-bit
// samples widened to RGBA8 as the stb decoder widens them: grey repeated into red, green and
// blue, alpha 255 where the file has none, tRNS colour keys and palette alphas applied.
#include "png_rows.h"

#include <cstring>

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

template <int bpp>
void unfilter_paeth(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
                    std::size_t bytes) {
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

bool expand_row(const RowExpansion& expansion, const std::uint8_t* row, std::uint8_t* rgba) {
    const std::uint32_t width = expansion.width;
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
