#include <bcn/bcn.h>

#include "channel_fit.h"
#include "colour_fit.h"
#include "search_settings.h"

namespace tarnwick::bcn {
namespace {

const SearchSettings& settings_for(Effort effort) {
    const int row = static_cast<int>(effort);
    return k_search_settings[row >= 0 && row <= 2 ? row : 1];
}

void encode_channel_of(const std::uint8_t tile[k_tile_bytes], int channel, std::uint16_t real,
                       const SearchSettings& settings, std::uint8_t block[8]) {
    std::uint8_t values[16];
    for (int i = 0; i < 16; ++i) values[i] = tile[4 * i + channel];
    encode_channel(values, real, settings, block);
}

ColourTile colour_tile(const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                       std::uint8_t punch_through_below) {
    ColourTile colour;
    colour.fitted = 0;
    colour.transparent = 0;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) colour.rgb[i][c] = tile[4 * i + c];
        if (!((real >> i) & 1)) continue;
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if (tile[4 * i + 3] < punch_through_below) {
            colour.transparent = static_cast<std::uint16_t>(colour.transparent | bit);
        } else {
            colour.fitted = static_cast<std::uint16_t>(colour.fitted | bit);
        }
    }
    return colour;
}

}  // namespace

void encode_block(BlockFormat format, const std::uint8_t tile[k_tile_bytes], std::uint16_t real,
                  const BlockOptions& options, std::uint8_t* block) {
    if (real == 0) real = 0xffff;
    const SearchSettings& settings = settings_for(options.effort);
    switch (format) {
        case BlockFormat::BC1:
            encode_colour(colour_tile(tile, real, options.punch_through_below), false,
                          options.opaque_black && options.punch_through_below == 0, settings,
                          block);
            return;
        case BlockFormat::BC3:
            encode_channel_of(tile, 3, real, settings, block);
            encode_colour(colour_tile(tile, real, 0), true, false, settings, block + 8);
            return;
        case BlockFormat::BC4:
            encode_channel_of(tile, 0, real, settings, block);
            return;
        case BlockFormat::BC5:
            encode_channel_of(tile, 0, real, settings, block);
            encode_channel_of(tile, 1, real, settings, block + 8);
            return;
    }
}

}  // namespace tarnwick::bcn
