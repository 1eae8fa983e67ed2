// Fuzz target: arbitrary bytes, taken 16 at a time, through the BC7 block decoder.
//
// Every 16-byte block is a valid input of decode_block, so beyond memory safety the target checks
// the decoder's contract: a reserved block (byte 0 zero) returns false and decodes to transparent
// black, every other block returns true; every texel of the tile is written (the same block
// decoded over two differently prefilled tiles gives the same tile); decoding is a pure function.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bc7/bc7.h"

namespace {

using tarnwick::bc7::k_block_bytes;
using tarnwick::bc7::k_tile_bytes;

void check_block(const std::uint8_t* bytes) {
    // A block of exactly 16 bytes on the stack, so that the sanitizer sees any read past it.
    std::uint8_t block[k_block_bytes];
    std::memcpy(block, bytes, sizeof block);

    std::uint8_t tile[k_tile_bytes];
    std::uint8_t again[k_tile_bytes];
    std::memset(tile, 0x00, sizeof tile);
    std::memset(again, 0xA5, sizeof again);
    const bool decoded = tarnwick::bc7::decode_block(block, tile);
    const bool decoded_again = tarnwick::bc7::decode_block(block, again);

    const bool reserved = block[0] == 0;
    if (decoded == reserved || decoded_again != decoded) {
        std::abort();
    }
    if (std::memcmp(tile, again, sizeof tile) != 0) {
        std::abort();  // a texel left unwritten, or a result that depends on more than the block
    }
    if (reserved) {
        for (const std::uint8_t byte : tile) {
            if (byte != 0) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t offset = 0; offset + k_block_bytes <= size; offset += k_block_bytes) {
        check_block(data + offset);
    }
    return 0;
}
