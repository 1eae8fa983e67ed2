// Fuzz target: 4x4 RGBA8 tiles through the BC1/BC3/BC4/BC5 encoders, then back through our
// decoders.
//
// The input is cut into 67-byte records (a shorter input is repeated to fill one): a 64-byte
// tile, two bytes of texel mask (0 means all 16) and one byte choosing the effort (low two bits,
// 3 read as the default) and the BC1 punch-through threshold (the byte itself, when its high bit
// is set; otherwise 0, an opaque picture, whose blocks may use the three-colour black when bit 2
// is set). For each record and every format: encoding is
// deterministic (twice, and from a copy at another address, gives the same block), and what the
// encoders promise holds on the real texels:
// - BC1: alpha decodes 0 exactly where the texel's alpha is below the threshold, 255 elsewhere;
//   with threshold 0 no texel of the block (real or not) decodes transparent, unless the block
//   may use the three-colour black, which only the RGB reading (opaque black) may then show;
// - BC3: a constant alpha over the real texels decodes exactly (255 for opaque tiles);
// - BC4 and BC5: a constant channel over the real texels decodes exactly.
// At most four records per input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bcn/bcn.h"

namespace {

namespace bcn = tarnwick::bcn;

constexpr std::size_t k_record_bytes = 67;

void check(bool condition) {
    if (!condition) std::abort();
}

void decode(bcn::BlockFormat format, const std::uint8_t* block, std::uint8_t* tile) {
    switch (format) {
        case bcn::BlockFormat::BC1:
            bcn::decode_bc1_block(block, bcn::Bc1Alpha::PunchThrough, tile);
            break;
        case bcn::BlockFormat::BC3: bcn::decode_bc3_block(block, tile); break;
        case bcn::BlockFormat::BC4: bcn::decode_bc4_block(block, tile); break;
        case bcn::BlockFormat::BC5: bcn::decode_bc5_block(block, tile); break;
    }
}

// Whether channel c has one value over the real texels (and which).
bool constant_channel(const std::uint8_t* tile, std::uint16_t real, int c, int& value) {
    value = -1;
    for (int i = 0; i < 16; ++i) {
        if (!((real >> i) & 1)) continue;
        if (value < 0) value = tile[4 * i + c];
        if (tile[4 * i + c] != value) return false;
    }
    return true;
}

void run_record(const std::uint8_t* record) {
    std::uint8_t tile[bcn::k_tile_bytes];
    std::memcpy(tile, record, sizeof tile);
    std::uint16_t real = static_cast<std::uint16_t>(record[64] | (record[65] << 8));
    bcn::BlockOptions options;
    const int effort = record[66] & 3;
    options.effort = static_cast<bcn::Effort>(effort == 3 ? 1 : effort);
    options.punch_through_below = (record[66] & 0x80) ? record[66] : 0;
    options.opaque_black = options.punch_through_below == 0 && (record[66] & 4) != 0;
    const std::uint16_t fitted = real == 0 ? 0xffff : real;

    for (const bcn::BlockFormat format : {bcn::BlockFormat::BC1, bcn::BlockFormat::BC3,
                                          bcn::BlockFormat::BC4, bcn::BlockFormat::BC5}) {
        std::uint8_t block[16];
        std::uint8_t again[16];
        bcn::encode_block(format, tile, real, options, block);
        std::uint8_t* copy = static_cast<std::uint8_t*>(std::malloc(bcn::k_tile_bytes + 3));
        check(copy != nullptr);
        std::memcpy(copy + 3, tile, bcn::k_tile_bytes);
        bcn::encode_block(format, copy + 3, real, options, again);
        std::free(copy);
        check(std::memcmp(block, again, static_cast<std::size_t>(bcn::block_bytes(format))) == 0);

        std::uint8_t out[bcn::k_tile_bytes];
        decode(format, block, out);
        int value = 0;
        switch (format) {
            case bcn::BlockFormat::BC1:
                for (int i = 0; i < 16; ++i) {
                    const bool counts = (fitted >> i) & 1;
                    if (options.opaque_black) {
                        std::uint8_t rgb[bcn::k_tile_bytes];
                        bcn::decode_bc1_block(block, bcn::Bc1Alpha::Opaque, rgb);
                        check(rgb[4 * i + 3] == 255);
                    } else if (options.punch_through_below == 0) {
                        check(out[4 * i + 3] == 255);
                    } else if (counts) {
                        check(out[4 * i + 3] == (tile[4 * i + 3] < options.punch_through_below ? 0 : 255));
                    }
                }
                break;
            case bcn::BlockFormat::BC3:
                if (constant_channel(tile, fitted, 3, value)) {
                    for (int i = 0; i < 16; ++i) {
                        if ((fitted >> i) & 1) check(out[4 * i + 3] == value);
                    }
                }
                break;
            case bcn::BlockFormat::BC4:
            case bcn::BlockFormat::BC5:
                for (int c = 0; c < (format == bcn::BlockFormat::BC4 ? 1 : 2); ++c) {
                    if (!constant_channel(tile, fitted, c, value)) continue;
                    for (int i = 0; i < 16; ++i) {
                        if ((fitted >> i) & 1) check(out[4 * i + c] == value);
                    }
                }
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t record[k_record_bytes];
    const std::size_t records = size < k_record_bytes ? 1 : size / k_record_bytes;
    for (std::size_t r = 0; r < records && r < 4; ++r) {
        for (std::size_t k = 0; k < k_record_bytes; ++k) {
            record[k] = data[(r * k_record_bytes + k) % size];
        }
        run_record(record);
    }
    return 0;
}
