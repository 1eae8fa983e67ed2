#pragma once

#include <cstddef>
#include <cstdint>

namespace bimg::png {

// Undoes one row's filter (PNG, 9.2): raw is the filter type byte and then bytes bytes of
// filtered samples; prev the row above unfiltered (zeros for the first row); cur receives the
// unfiltered row and may not overlap raw or prev. bpp: bytes per pixel, 1 to 4. False for a
// filter type above 4.
bool unfilter_row(const std::uint8_t* raw, const std::uint8_t* prev, std::uint8_t* cur,
                  std::size_t bytes, int bpp);

// How one unfiltered row of samples becomes RGBA8.
struct RowExpansion {
    std::uint32_t width = 0;
    std::uint8_t colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha (6 needs none)
    std::uint8_t depth = 8;        // bits a sample: 8, or 1, 2 or 4 (grey and palette only)
    bool has_key = false;          // grey or RGB: samples equal to key get alpha 0
    std::uint8_t key[3] = {0, 0, 0};
    const std::uint8_t* palette = nullptr;  // RGBA entries
    std::uint32_t palette_size = 0;
};

// Writes width RGBA texels from one unfiltered row; samples under 8 bits are packed most
// significant first (PNG, 7.2), grey ones scaled to 8 bits as stb scales them (times 255, 85 or
// 17; the key compares the sample itself). False for a palette index beyond the palette.
bool expand_row(const RowExpansion& expansion, const std::uint8_t* row, std::uint8_t* rgba);

}  // namespace bimg::png
