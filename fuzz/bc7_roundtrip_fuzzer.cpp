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
