#include "tarnwick_testing/bcn_payload.h"

#include <cstring>

namespace tarnwick::testkit {

Bytes encode_bcn_picture(const Picture& picture, bcn::BlockFormat format,
                         const bcn::BlockOptions& options) {
    const std::uint32_t down = blocks_across(picture.height);
    Bytes blocks(static_cast<std::size_t>(bcn::block_bytes(format)) *
                 blocks_across(picture.width) * down);
    if (!bcn::encode_block_rows(format, options, picture.texels.data(), picture.width,
                                picture.height, 0, down, blocks.data(), blocks.size())) {
        return {};
    }
    return blocks;
}

Bytes decode_bcn_payload(bcn::BlockFormat format, bcn::Bc1Alpha alpha,
                         const std::uint8_t* payload, std::size_t payload_size,
                         std::uint32_t width, std::uint32_t height) {
    const std::size_t bytes = static_cast<std::size_t>(bcn::block_bytes(format));
    const std::uint32_t across = blocks_across(width);
    const std::uint32_t down = blocks_across(height);
    if (payload_size < bytes * across * down) return {};
    Bytes pixels(std::size_t{width} * height * 4);
    std::uint8_t tile[bcn::k_tile_bytes];
    for (std::uint32_t by = 0; by < down; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            const std::uint8_t* block = payload + (std::size_t{by} * across + bx) * bytes;
            switch (format) {
                case bcn::BlockFormat::BC1: bcn::decode_bc1_block(block, alpha, tile); break;
                case bcn::BlockFormat::BC3: bcn::decode_bc3_block(block, tile); break;
                case bcn::BlockFormat::BC4: bcn::decode_bc4_block(block, tile); break;
                case bcn::BlockFormat::BC5: bcn::decode_bc5_block(block, tile); break;
            }
            for (std::uint32_t y = 0; y < 4 && 4 * by + y < height; ++y) {
                for (std::uint32_t x = 0; x < 4 && 4 * bx + x < width; ++x) {
                    std::memcpy(&pixels[((std::size_t{4 * by + y}) * width + 4 * bx + x) * 4],
                                tile + 4 * (x + 4 * y), 4);
                }
            }
        }
    }
    return pixels;
}

}  // namespace tarnwick::testkit
