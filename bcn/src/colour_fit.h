#pragma once

#include <cstdint>

#include "search_settings.h"

namespace tarnwick::bcn {

// What the colour block of a tile must hold.
struct ColourTile {
    std::uint8_t rgb[16][3];
    // Texels that count toward the fit (bit i: texel i).
    std::uint16_t fitted;
    // Texels that must decode transparent (index 3 of the three-colour palette); zero unless
    // punch-through alpha is on. Never overlaps `fitted`.
    std::uint16_t transparent;
};

// Encodes the tile's colours into an 8-byte BC1 colour block. `four_only`: BC3's colour half,
// always read as four colours, so the three-colour palette is never used. With transparent
// texels, exactly those use index 3 of the three-colour palette. Without them, index 3 is used
// only when `opaque_black` says it reads as opaque black (GL's RGB form), and then for the
// texels it fits best; otherwise never (a texel would read transparent in the RGBA form).
void encode_colour(const ColourTile& tile, bool four_only, bool opaque_black,
                   const SearchSettings& settings, std::uint8_t block[8]);

}  // namespace tarnwick::bcn
