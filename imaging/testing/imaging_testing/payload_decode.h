// Decoders for whole block payloads, shared by the imaging benchmark and the pipeline tests:
// BC7 through our own decoder, ASTC 4x4 through astc-encoder's decompressor in a context of its
// own. Both take payloads in the KTX 1 grid order (block rows top first, left to right).
#pragma once

#include <astcenc.h>
#include <bc7/bc7.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bimg::testing {

using Bytes = std::vector<std::uint8_t>;

// Decodes a BC7 payload of width x height texels into RGBA8 pixels; texels of edge blocks that
// lie outside the picture are dropped.
inline Bytes decode_bc7_payload(const std::uint8_t* payload, std::uint32_t width,
                                std::uint32_t height) {
    Bytes pixels(std::size_t{width} * height * 4);
    const std::size_t across = (width + 3) / 4;
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            std::uint8_t tile[tarnwick::bc7::k_tile_bytes];
            tarnwick::bc7::decode_block(payload + 16 * (by * across + bx), tile);
            for (std::uint32_t y = 0; y < 4 && 4 * by + y < height; ++y) {
                for (std::uint32_t x = 0; x < 4 && 4 * bx + x < width; ++x) {
                    std::memcpy(&pixels[((4 * by + y) * std::size_t{width} + 4 * bx + x) * 4],
                                tile + 4 * (x + 4 * y), 4);
                }
            }
        }
    }
    return pixels;
}

// Decodes an ASTC 4x4 LDR payload into width x height RGBA8 pixels. The context decompresses
// only, so it reads any valid block; decoding to an image of whole blocks (sides a multiple of
// 4) shows the edge texels too. Empty on failure.
inline Bytes decode_astc_payload(const std::uint8_t* payload, std::size_t payload_size,
                                 std::uint32_t width, std::uint32_t height) {
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_MEDIUM,
                            ASTCENC_FLG_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS) {
        return {};
    }
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        return {};
    }
    Bytes pixels(std::size_t{width} * height * 4);
    void* slices[1] = {pixels.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const astcenc_error status =
        astcenc_decompress_image(context, payload, payload_size, &image, &identity, 0);
    astcenc_context_free(context);
    return status == ASTCENC_SUCCESS ? pixels : Bytes{};
}

}  // namespace bimg::testing
