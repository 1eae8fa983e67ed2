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
// always read as four colours, so the three-colour palette is never used. Without transparent
// texels the block never uses index 3 of the three-colour palette (a texel would read
// transparent in the RGBA form); with them, exactly those texels use it.
void encode_colour(const ColourTile& tile, bool four_only, const SearchSettings& settings,
                   std::uint8_t block[8]);

}  // namespace tarnwick::bcn
