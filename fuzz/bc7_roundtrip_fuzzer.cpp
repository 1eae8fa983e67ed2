// Fuzz target: 4x4 RGBA8 tiles through the BC7 encoder, then back through our decoder.
//
// The input is cut into 64-byte tiles (a shorter input is repeated to fill one tile). For each
// tile: encoding is deterministic (twice, and from a copy at another address, gives the same
// block); our own blocks are never reserved and always decode; and the cases the encoder handles
// exactly stay exact: a solid tile (built from the tile's first texel) decodes to itself, an
// opaque tile decodes with alpha 255 everywhere and a fully transparent one with alpha 0; and no
// tile decodes with more squared error than the best solid colour would give. Each
// tile is also encoded with one mode forced (the encoder's test hook, mode from the low bits of
// the first byte): the block must carry that mode and decode. At most four tiles per input.
//
// The edge-tile path, encode_block_masked, gets two masks per tile: one of any 16 bits (the last
// texel's red and green bytes), and a top-left rectangle of 1-4 x 1-4 texels (the last texel's
// blue byte) over the tile with its edge texels repeated, as a picture's edge tile is built. For
// each: it is deterministic, a mask of 0 or all 16 bits gives encode_block's block, the block
// decodes and is never worse on the real texels than encode_block of the same (padded) tile;
// the exact cases hold on the real texels: all of them one colour decode to it, all opaque decode
// opaque, all transparent decode transparent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bc7/bc7.h"
#include "bc7/bc7_testing.h"

namespace {

using tarnwick::bc7::k_block_bytes;
using tarnwick::bc7::k_tile_bytes;

constexpr std::size_t k_max_tiles = 4;

// The mode of a non-reserved block: the number of zero bits below the first one bit.
int block_mode(const std::uint8_t block[k_block_bytes]) {
    for (int mode = 0; mode < 8; ++mode) {
        if ((block[0] >> mode) & 1u) {
            return mode;
        }
    }
    return -1;
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Encodes the tile, checks determinism and that the block decodes; returns the decoded tile.
void encode_and_decode(const std::uint8_t tile[k_tile_bytes], std::uint8_t decoded[k_tile_bytes]) {
    std::uint8_t block[k_block_bytes];
    tarnwick::bc7::encode_block(tile, block);

    std::uint8_t again[k_block_bytes];
    tarnwick::bc7::encode_block(tile, again);
    require(std::memcmp(block, again, sizeof block) == 0);

    // The same texels at an odd address must give the same block.
    std::uint8_t shifted[k_tile_bytes + 1];
    std::memcpy(shifted + 1, tile, k_tile_bytes);
    tarnwick::bc7::encode_block(shifted + 1, again);
    require(std::memcmp(block, again, sizeof block) == 0);

    require(block_mode(block) >= 0);
    require(tarnwick::bc7::decode_block(block, decoded));
}

// Squared error of the best solid colour for the tile: per channel, the rounded mean.
long solid_error(const std::uint8_t tile[k_tile_bytes]) {
    long error = 0;
    for (int channel = 0; channel < 4; ++channel) {
        long sum = 0;
        for (int texel = 0; texel < 16; ++texel) {
            sum += tile[4 * texel + channel];
        }
        const long mean = (sum + 8) / 16;
        for (int texel = 0; texel < 16; ++texel) {
            const long difference = tile[4 * texel + channel] - mean;
            error += difference * difference;
        }
    }
    return error;
}

long squared_error(const std::uint8_t a[k_tile_bytes], const std::uint8_t b[k_tile_bytes]) {
    long error = 0;
    for (int i = 0; i < k_tile_bytes; ++i) {
        const long difference = a[i] - b[i];
        error += difference * difference;
    }
    return error;
}

bool is_real(std::uint16_t mask, int texel) { return ((mask >> texel) & 1u) != 0; }

// Squared error on the texels of mask only.
long masked_error(const std::uint8_t a[k_tile_bytes], const std::uint8_t b[k_tile_bytes],
                  std::uint16_t mask) {
    long error = 0;
    for (int texel = 0; texel < 16; ++texel) {
        if (!is_real(mask, texel)) {
            continue;
        }
        for (int channel = 0; channel < 4; ++channel) {
            const long difference = a[4 * texel + channel] - b[4 * texel + channel];
            error += difference * difference;
        }
    }
    return error;
}

void check_masked(const std::uint8_t tile[k_tile_bytes], std::uint16_t mask) {
    std::uint8_t block[k_block_bytes];
    tarnwick::bc7::encode_block_masked(tile, mask, block);
    std::uint8_t again[k_block_bytes];
    tarnwick::bc7::encode_block_masked(tile, mask, again);
    require(std::memcmp(block, again, sizeof block) == 0);

    std::uint8_t whole[k_block_bytes];
    tarnwick::bc7::encode_block(tile, whole);
    if (mask == 0 || mask == 0xFFFF) {
        require(std::memcmp(block, whole, sizeof block) == 0);
        mask = 0xFFFF;
    }

    require(block_mode(block) >= 0);
    std::uint8_t decoded[k_tile_bytes];
    require(tarnwick::bc7::decode_block(block, decoded));
    std::uint8_t decoded_whole[k_tile_bytes];
    require(tarnwick::bc7::decode_block(whole, decoded_whole));
    bool solid = true;
    bool opaque = true;
    bool transparent = true;
    int first = -1;
    for (int texel = 0; texel < 16; ++texel) {
        if (!is_real(mask, texel)) {
            continue;
        }
        first = first < 0 ? texel : first;
        solid = solid && std::memcmp(tile + 4 * texel, tile + 4 * first, 4) == 0;
        opaque = opaque && tile[4 * texel + 3] == 255;
        transparent = transparent && tile[4 * texel + 3] == 0;
    }
    // Never worse on the real texels than fitting the padding too, unless that block gives
    // opaque or transparent real texels another alpha (padding of another kind, which a picture's
    // edge tile never has): exact alpha comes first.
    bool whole_keeps_alpha = true;
    for (int texel = 0; texel < 16; ++texel) {
        if (is_real(mask, texel) && ((opaque && decoded_whole[4 * texel + 3] != 255) ||
                                     (transparent && decoded_whole[4 * texel + 3] != 0))) {
            whole_keeps_alpha = false;
        }
    }
    if (whole_keeps_alpha) {
        require(masked_error(tile, decoded, mask) <= masked_error(tile, decoded_whole, mask));
    }
    if (solid) {
        require(masked_error(tile, decoded, mask) == 0);
    }
    for (int texel = 0; texel < 16; ++texel) {
        if (is_real(mask, texel) && opaque) {
            require(decoded[4 * texel + 3] == 255);
        }
        if (is_real(mask, texel) && transparent) {
            require(decoded[4 * texel + 3] == 0);
        }
    }
}

// The edge tiles of a picture: a top-left rectangle of real texels, the rest repeating the
// nearest real texel of its row and column, as the picture encoder loads them.
void check_edge_tiles(const std::uint8_t tile[k_tile_bytes]) {
    const int width = (tile[62] & 3) + 1;
    const int height = ((tile[62] >> 2) & 3) + 1;
    std::uint8_t padded[k_tile_bytes];
    std::uint16_t mask = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int sx = x < width ? x : width - 1;
            const int sy = y < height ? y : height - 1;
            std::memcpy(padded + 4 * (x + 4 * y), tile + 4 * (sx + 4 * sy), 4);
            if (x < width && y < height) {
                mask = static_cast<std::uint16_t>(mask | (1u << (x + 4 * y)));
            }
        }
    }
    check_masked(padded, mask);
    // The same rectangle with the real texels made one colour: exact on them.
    for (int texel = 1; texel < 16; ++texel) {
        std::memcpy(padded + 4 * texel, padded, 4);
    }
    check_masked(padded, mask);
}

void check_tile(const std::uint8_t tile[k_tile_bytes]) {
    std::uint8_t decoded[k_tile_bytes];
    encode_and_decode(tile, decoded);

    // Every solid colour encodes exactly, so no block may be worse than the best solid one.
    require(squared_error(tile, decoded) <= solid_error(tile));

    bool opaque = true;
    bool transparent = true;
    for (int texel = 0; texel < 16; ++texel) {
        opaque = opaque && tile[4 * texel + 3] == 255;
        transparent = transparent && tile[4 * texel + 3] == 0;
    }
    for (int texel = 0; texel < 16; ++texel) {
        if (opaque) {
            require(decoded[4 * texel + 3] == 255);
        }
        if (transparent) {
            require(decoded[4 * texel + 3] == 0);
        }
    }

    // A solid tile decodes exactly, whatever its colour.
    std::uint8_t solid[k_tile_bytes];
    for (int texel = 0; texel < 16; ++texel) {
        std::memcpy(solid + 4 * texel, tile, 4);
    }
    encode_and_decode(solid, decoded);
    require(std::memcmp(solid, decoded, sizeof solid) == 0);

    // One forced mode per tile keeps runs fast; the fuzzer varies the byte that picks it.
    const int mode = tile[0] & 7;
    std::uint8_t block[k_block_bytes];
    require(tarnwick::bc7::encode_block_with_mode(tile, mode, block));
    require(block_mode(block) == mode);
    require(tarnwick::bc7::decode_block(block, decoded));

    check_masked(tile, static_cast<std::uint16_t>(tile[60] | tile[61] << 8));
    check_edge_tiles(tile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::uint8_t tile[k_tile_bytes];
    if (size < k_tile_bytes) {
        for (std::size_t i = 0; i < k_tile_bytes; ++i) {
            tile[i] = data[i % size];
        }
        check_tile(tile);
        return 0;
    }
    for (std::size_t n = 0; n < k_max_tiles && (n + 1) * k_tile_bytes <= size; ++n) {
        std::memcpy(tile, data + n * k_tile_bytes, k_tile_bytes);
        check_tile(tile);
    }
    return 0;
}
